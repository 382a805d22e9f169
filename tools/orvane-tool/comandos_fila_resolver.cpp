// orvane-tool fila marcas / fila resolver: the commands Orvane left in flight and could not prove
// (table ORVVOO, see docs/exatamente-uma-vez.md). The program never records a coupon on a guess
// and never drops one: a mark it cannot settle stays, and its row waits, until the device
// answers or a person decides here.
//
//   fila marcas [--emissor N] [--json]           lists the marks with their reason
//   fila resolver --fila R [--tipo venda|cancelamento] --acao repetir
//       the program asks the device again at its next pass (after the device is back, say)
//   fila resolver --fila R [--tipo ...] --acao descartar --motivo TEXTO
//       the person checked the device's documents (satemu-admin listar, the device's own
//       screen, orvane-tool fila conciliar) and found no coupon of this command, or settled it
//       by hand: the mark goes and the row goes on; the reason is written into the row.

#include "Comandos.h"
#include "LogCaptura.h"

#include "db/Conexao.h"
#include "db/DataModule.h"
#include "db/SqlTexto.h"
#include "support/Arquivos.h"
#include "support/Ini.h"
#include "support/Log.h"
#include "support/Substituicoes.h"
#include "support/Texto.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>

namespace orvtool {

namespace {

using namespace orv;
namespace fs = std::filesystem;

struct OpcoesMarcas {
    std::string pasta = ".";
    int emissor = 0;
    bool json = false;
    std::int64_t fila = 0;
    std::string tipo, acao, motivo;
};

// Vendara's database as the program finds it (ZVCFGCFI.INI of the program folder).
void conectar(const std::string& pasta, TConexao& conexao) {
    std::error_code ec;
    if (!fs::is_directory(caminhoFs(pasta), ec))
        throw ErroUso("--pasta " + pasta + ": pasta não encontrada");
    // The data module logs into a day log under its base folder: a scratch folder of this run.
    const fs::path rascunho =
        fs::temp_directory_path() / ("orvane-tool-marcas-" + std::to_string(std::random_device{}()));
    LogCaptura tela;
    TSatLog log(incluirBarra(textoDeCaminho(rascunho)), &tela);
    TOrvane_DataModule dm(log, incluirBarra(pasta));
    const bool achou = dm.lerIniVD();
    std::string erro;
    const bool conectou = achou && dm.conectarBanco(conexao, erro);
    fs::remove_all(rascunho, ec);
    if (!achou)
        throw ErroUso(tela.mensagens.empty() ? "ZVCFGCFI.INI ilegível" : tela.mensagens.front());
    if (!conectou) throw ErroUso("banco de dados: " + trim(erro));
}

std::int64_t executar(TConexao& conexao, const std::string& sql) {
    TConsulta q(&conexao);
    q.SQL = sql;
    try {
        q.ExecSQL();
    } catch (const EBancoDados& e) {
        throw ErroUso(std::string("banco de dados: ") + e.what());
    }
    return q.RowsAffected();
}

bool existeTabela(TConexao& conexao) {
    TConsulta q(&conexao);
    q.SQL = "SELECT ( to_regclass( 'orvvoo' ) IS NOT NULL ) AS TEM";
    q.Open();
    return q.FieldByName("TEM").AsBoolean();
}

void listarMarcas(const OpcoesMarcas& o) {
    TConexao conexao;
    conectar(o.pasta, conexao);
    nlohmann::ordered_json lista = nlohmann::ordered_json::array();
    if (existeTabela(conexao)) {
        TConsulta q(&conexao);
        q.SQL = "SELECT m.EMISSOR, m.FILA, m.TIPO, m.SESSAO, m.SERIE, m.SITUACAO, m.MOTIVO, "
                "m.TENTATIVAS, m.CRIADO, z.CFIORINFC, z.CFIOPENFC, z.CFINLJNFC, z.CFIPRCNFC "
                "FROM ORVVOO m LEFT JOIN ZVNFCCFI z ON z.SR_RECNO = m.FILA" +
                (o.emissor ? " WHERE m.EMISSOR = " + sqlVarToStr(TVariante(std::int64_t{o.emissor}), "I")
                           : std::string()) +
                " ORDER BY m.SR_RECNO";
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            lista.push_back({
                {"emissor", q.FieldByName("EMISSOR").AsInteger()},
                {"fila", q.FieldByName("FILA").AsInteger()},
                {"tipo", trim(q.FieldByName("TIPO").AsString()) == "C" ? "cancelamento" : "venda"},
                {"sessao", q.FieldByName("SESSAO").AsInteger()},
                {"serie", trim(q.FieldByName("SERIE").AsString())},
                {"situacao", trim(q.FieldByName("SITUACAO").AsString())},
                {"operacao", trim(q.FieldByName("CFIORINFC").AsString()) + "-" +
                                 q.FieldByName("CFIOPENFC").AsString()},
                {"loja", q.FieldByName("CFINLJNFC").AsInteger()},
                {"status", trim(q.FieldByName("CFIPRCNFC").AsString())},
                {"tentativas", q.FieldByName("TENTATIVAS").AsInteger()},
                {"criado", q.FieldByName("CRIADO").AsString()},
                {"motivo", q.FieldByName("MOTIVO").AsString()},
            });
        }
    }
    if (o.json) {
        std::cout << lista.dump(2) << '\n';
        return;
    }
    if (lista.empty()) {
        std::cout << "Nenhuma operação em andamento.\n";
        return;
    }
    for (const auto& m : lista)
        std::cout << "fila " << m["fila"] << " " << m["tipo"].get<std::string>() << " "
                  << m["operacao"].get<std::string>() << " loja " << m["loja"] << " emissor "
                  << m["emissor"] << " sessão " << m["sessao"] << " ["
                  << m["situacao"].get<std::string>() << "] "
                  << m["motivo"].get<std::string>() << '\n';
}

// The person's reason as the row's error text is stored: one line, without accents.
std::string motivoNaLinha(const std::string& motivo) {
    return removerAcentos("0 - Resolvido por tecnico: " +
                          substituirTudo(substituirTudo(motivo, "\r", " "), "\n", " "));
}

void resolver(const OpcoesMarcas& o) {
    std::string tipo;
    if (o.tipo.empty() || o.tipo == "venda")
        tipo = "V";
    else if (o.tipo == "cancelamento")
        tipo = "C";
    else
        throw ErroUso("--tipo " + o.tipo + ": use venda ou cancelamento");
    if (o.acao != "repetir" && o.acao != "descartar")
        throw ErroUso("--acao " + o.acao + ": use repetir ou descartar");
    if (o.acao == "descartar" && trim(o.motivo).empty())
        throw ErroUso("--acao descartar exige --motivo (o que foi conferido no SAT)");
    TConexao conexao;
    conectar(o.pasta, conexao);
    auto I = [](std::int64_t n) { return sqlVarToStr(TVariante(n), "I"); };
    auto C = [](const std::string& s) { return sqlVarToStr(TVariante(s), "C"); };
    const std::string onde = "FILA = " + I(o.fila) + " AND TIPO = " + C(tipo);
    if (!existeTabela(conexao) ||
        (o.acao == "repetir"
             ? executar(conexao, "UPDATE ORVVOO SET SITUACAO = 'IN', MOTIVO = '', TENTATIVAS = 0 "
                                 "WHERE " + onde)
             : executar(conexao, "WITH APAGADAS AS ( DELETE FROM ORVVOO WHERE " + onde +
                                     " RETURNING FILA ) UPDATE ZVNFCCFI SET CFIRETNFC = " +
                                     C(motivoNaLinha(o.motivo)) +
                                     " WHERE SR_RECNO IN ( SELECT FILA FROM APAGADAS )")) == 0)
        throw ErroUso("nenhuma operação em andamento da fila " + std::to_string(o.fila) + " (" +
                      (tipo == "C" ? "cancelamento" : "venda") + ")");
    std::cout << (o.acao == "repetir"
                      ? "O Orvane consultará o SAT outra vez na próxima passagem.\n"
                      : "Marca descartada; a operação segue na fila.\n");
}

// The group's --pasta (kept by the group's own options), or the current folder.
std::string pastaDe(CLI::App& fila) {
    const CLI::Option* op = fila.get_option("--pasta");
    return op->count() ? op->as<std::string>() : std::string(".");
}

} // namespace

void registrarComandosFilaResolver(CLI::App& app) {
    CLI::App* fila = app.get_subcommand("fila");
    auto o = std::make_shared<OpcoesMarcas>();
    CLI::App* cmdMarcas = fila->add_subcommand(
        "marcas", "Lista as operações enviadas ao SAT e ainda não gravadas (ORVVOO)");
    cmdMarcas->add_option("--emissor", o->emissor, "Só as deste emissor");
    cmdMarcas->add_flag("--json", o->json, "Saída em JSON, para scripts");
    cmdMarcas->callback([fila, o] {
        o->pasta = pastaDe(*fila);
        listarMarcas(*o);
    });
    CLI::App* cmdResolver = fila->add_subcommand(
        "resolver", "Decide uma operação pendente que o Orvane não conseguiu provar");
    cmdResolver->add_option("--fila", o->fila, "SR_RECNO da linha da fila")->required();
    cmdResolver->add_option("--tipo", o->tipo, "venda (padrão) ou cancelamento");
    cmdResolver
        ->add_option("--acao", o->acao,
                     "repetir: consultar o SAT de novo; descartar: o SAT não tem o documento")
        ->required();
    cmdResolver->add_option("--motivo", o->motivo, "O que foi conferido (exigido ao descartar)");
    cmdResolver->callback([fila, o] {
        o->pasta = pastaDe(*fila);
        resolver(*o);
    });
}

} // namespace orvtool
