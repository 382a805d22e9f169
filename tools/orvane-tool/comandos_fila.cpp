// orvane-tool fila: the fiscal queue of Vendara's database, for technicians. The database is found
// the way the program finds it (ZVCFGCFI.INI in the program folder), and rows are queued the way
// Vendara queues them, so what the program does with them is what it would do in the shop.
// Exit status: 0 done, 1 bad input or no database, 2 conciliar found disagreements, 3 teste got
// no answer.

#include "Comandos.h"
#include "LogCaptura.h"

#include "db/Conexao.h"
#include "db/DataModule.h"
#include "db/SqlTexto.h"
#include "support/Arquivos.h"
#include "support/Ini.h"
#include "support/Log.h"
#include "support/Texto.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace orvtool {

namespace {

using Json = nlohmann::ordered_json;
using namespace orv;
namespace fs = std::filesystem;

constexpr int kSaidaDivergencias = 2;
constexpr int kSaidaSemResposta = 3;
// The program version the rows ask for: the oldest Orvane that handles them.
constexpr const char* kVersaoMinima = "1.0.012";

struct OpcoesFila {
    std::string pasta = ".";
};

std::string umaLinha(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return trim(s);
}

std::string lerArquivo(const std::string& arquivo) {
    std::ifstream f(caminhoFs(arquivo), std::ios::binary);
    if (!f) throw ErroUso(arquivo + ": arquivo não encontrado ou sem permissão de leitura");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The program folder: ZVCFGCFI.INI locates the database, Orvane.ini names the emitter.
class Banco {
public:
    // Checks the folder first, then reads ZVCFGCFI.INI through the data module, then connects.
    // fPasta gets a trailing separator from incluirBarra, so later code can append a file name to
    // pasta() directly (for example pasta() + "Orvane.ini").
    explicit Banco(const std::string& pasta) : fPasta(incluirBarra(pasta)) {
        std::error_code ec;
        if (!fs::is_directory(caminhoFs(pasta), ec))
            throw ErroUso("--pasta " + pasta + ": pasta não encontrada");
        // The data module logs its failures into a day log under its base folder; those lines
        // belong to the program, not to this tool, so they go to a scratch folder.
        std::random_device sorteio;
        // Two random numbers in the scratch folder's name keep two runs of the tool from sharing
        // or deleting each other's log folder.
        fRascunho = fs::temp_directory_path() / ("orvane-tool-" + std::to_string(sorteio()) +
                                                 "-" + std::to_string(sorteio()));
        // The captured messages supply the reason shown when the INI can't be read; the first
        // message logged is the one reported.
        LogCaptura captura;
        TSatLog log(incluirBarra(textoDeCaminho(fRascunho)), &captura);
        TOrvane_DataModule dm(log, fPasta);
        const bool achou = dm.lerIniVD();
        // Removed as soon as the INI has been read, whether or not it succeeded; the error code is
        // only collected, so a failed removal doesn't stop the command.
        fs::remove_all(fRascunho, ec);
        if (!achou) {
            std::string motivo =
                captura.mensagens.empty() ? "ZVCFGCFI.INI ilegível" : captura.mensagens.front();
            throw ErroUso(motivo + " (" + fPasta + "ZVCFGCFI.INI)");
        }
        // "host/banco" is kept so that every later database error names the database it came from.
        fOnde = dm.host + "/" + dm.banco;
        std::string erro;
        if (!dm.conectarBanco(fConexao, erro))
            throw ErroUso("banco de dados " + fOnde + ": " + umaLinha(erro));
    }

    const std::string& pasta() const { return fPasta; }

    // Rows of a statement; EBancoDados becomes the one-line error.
    std::unique_ptr<TConsulta> abrir(const std::string& sql) {
        // The query is built on a pointer to fConexao, so callers use it only while this Banco is
        // alive, as every command here does.
        auto q = std::make_unique<TConsulta>(&fConexao);
        q->SQL = sql;
        try {
            q->Open();
        } catch (const EBancoDados& e) {
            throw ErroUso("banco de dados " + fOnde + ": " + umaLinha(e.what()));
        }
        return q;
    }
    // Returns the affected-row count. venda and cancelar repeat in their UPDATE's WHERE the state
    // they just read, so a count other than 1 means the row changed between the SELECT and the
    // UPDATE.
    std::int64_t executar(const std::string& sql) {
        TConsulta q(&fConexao);
        q.SQL = sql;
        try {
            q.ExecSQL();
        } catch (const EBancoDados& e) {
            throw ErroUso("banco de dados " + fOnde + ": " + umaLinha(e.what()));
        }
        return q.RowsAffected();
    }

    // Orvane.ini's emitter number (0 when there is none).
    int emissorLocal() const {
        // Read fresh on each call. A missing file or key gives the default 0, which emissorOuLocal
        // treats as "no local emitter".
        return TIniFile(fPasta + "Orvane.ini").ReadInteger("Geral", "NumeroDoEmissor", 0);
    }

private:
    std::string fPasta, fOnde;
    fs::path fRascunho;
    TConexao fConexao;
};

// Every string value put into a statement here goes through sqlC, and every number through sqlI,
// both rendered as literals by sqlVarToStr with the type tags "C" and "I".
std::string sqlC(const std::string& s) {
    return sqlVarToStr(TVariante(s), "C");
}
std::string sqlI(std::int64_t n) {
    return sqlVarToStr(TVariante(n), "I");
}

// The statuses listar accepts for --status, checked after trimming and uppercasing.
const std::set<std::string> kStatus = {"EN", "CN", "CE", "CC", "ER", "TS", "CT"};

// The origin code names Vendara's tables ("ZV" + origin + "CFI"): three letters and nothing else.
std::string validarOrigem(const std::string& origem) {
    // Normalised before the check, so " ped " is accepted as "PED", while "PE1" or "PEDI" is
    // rejected.
    std::string o = maiusculas(trim(origem));
    if (o.size() != 3 ||
        !std::all_of(o.begin(), o.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        throw ErroUso("--origem " + origem + ": código de três letras esperado (PED, FCO, LOT...)");
    return o;
}

// An explicit positive --emissor wins, 0 falls back to Orvane.ini, and a negative value is
// refused. With obrigatorio false a missing local number yields 0, which conciliar reads as "all
// emitters"; venda and teste pass true and stop instead.
int emissorOuLocal(int emissor, const Banco& banco, bool obrigatorio) {
    if (emissor < 0) throw ErroUso("--emissor deve ser um número positivo");
    if (emissor > 0) return emissor;
    int local = banco.emissorLocal();
    if (local <= 0 && obrigatorio)
        throw ErroUso("informe --emissor (Orvane.ini em " + banco.pasta() +
                      " não define NumeroDoEmissor)");
    return std::max(local, 0);
}

// ---------------------------------------------------------------------------------------------
// listar

struct Linha {
    // One ZVNFCCFI row as the commands use it. registro is SR_RECNO, and the text fields are
    // trimmed, so status comparisons such as "CE" don't depend on column padding.
    std::int64_t registro = 0, emissor = 0, operacao = 0, loja = 0, cupom = 0, cancelamento = 0,
                 codigoSAT = 0;
    std::string origem, status, serie, chave, total, data, hora, erro;
};

// The shared column list for listar, cancelar and conciliar. lerLinha reads fields by name, so
// only the presence of each column matters, not their order.
const char* kColunasFila = "SR_RECNO, CFIECFNFC, CFIORINFC, CFIOPENFC, CFINLJNFC, CFIPRCNFC, "
                           "CFINSENFC, CFINCFNFC, CFICHVNFC, CFIVALNFC, CFIDATNFC, CFIHORNFC, "
                           "CFINCCNFC, CFISTANFC, CFIRETNFC";

Linha lerLinha(const TConsulta& q) {
    Linha l;
    l.registro = q.FieldByName("SR_RECNO").AsInteger();
    l.emissor = q.FieldByName("CFIECFNFC").AsInteger();
    l.origem = trim(q.FieldByName("CFIORINFC").AsString());
    l.operacao = q.FieldByName("CFIOPENFC").AsInteger();
    l.loja = q.FieldByName("CFINLJNFC").AsInteger();
    l.status = trim(q.FieldByName("CFIPRCNFC").AsString());
    l.serie = trim(q.FieldByName("CFINSENFC").AsString());
    l.cupom = q.FieldByName("CFINCFNFC").AsInteger();
    l.chave = trim(q.FieldByName("CFICHVNFC").AsString());
    // The total becomes text with two places and a '.' separator. detalhe swaps it for ',' for
    // display, and listar --json parses it back into a number.
    l.total = q.FieldByName("CFIVALNFC").AsCurrency().paraTexto(2);
    l.data =
        q.FieldByName("CFIDATNFC").IsNull() ? std::string() : q.FieldByName("CFIDATNFC").AsString();
    l.hora = trim(q.FieldByName("CFIHORNFC").AsString());
    l.cancelamento = q.FieldByName("CFINCCNFC").AsInteger();
    l.codigoSAT = q.FieldByName("CFISTANFC").AsInteger();
    l.erro = trim(q.FieldByName("CFIRETNFC").AsString());
    return l;
}

std::vector<Linha> lerFila(Banco& banco, int emissor, const std::string& status) {
    // Only SAT rows. Emitter and status filters are added only when given, and ordering by
    // SR_RECNO lists rows in the order they were inserted.
    std::string sql =
        std::string("SELECT ") + kColunasFila + " FROM ZVNFCCFI WHERE CFITIPNFC = 'SAT'";
    if (emissor > 0) sql += " AND CFIECFNFC = " + sqlI(emissor);
    if (!status.empty()) sql += " AND CFIPRCNFC = " + sqlC(status);
    sql += " ORDER BY SR_RECNO";
    auto q = banco.abrir(sql);
    std::vector<Linha> linhas;
    for (q->First(); !q->Eof(); q->Next())
        linhas.push_back(lerLinha(*q));
    return linhas;
}

std::string operacaoTexto(const Linha& l) {
    // For example, origem "PED" and operacao 42 give "PED-42".
    return l.origem + "-" + std::to_string(l.operacao);
}

// What a row's last column says: the coupon's key and total, the cancellation, or the error.
std::string detalhe(const Linha& l) {
    // For CE with key K and total "12.50" this gives "K  R$ 12,50", and CC adds "  cancelado pelo
    // cupom 15". EN without a key gives "venda aguardando". CN appends its note, and the final
    // trim drops the leading spaces when there is no key.
    if (l.status == "ER") return l.erro;
    if (l.status == "TS") return "teste aguardando resposta";
    if (l.status == "CT") return "teste respondido";
    std::string t;
    if (!l.chave.empty()) t = l.chave + "  R$ " + substituirTudo(l.total, ".", ",");
    if (l.cancelamento != 0) t += "  cancelado pelo cupom " + std::to_string(l.cancelamento);
    if (l.status == "EN" && t.empty()) t = "venda aguardando";
    if (l.status == "CN") t += "  cancelamento aguardando";
    return trim(t);
}

std::string alinhar(std::string s, std::size_t largura, bool direita = false) {
    // Counts characters with contarCaracteres, not bytes, so accented headings such as "OPERAÇÃO"
    // pad correctly. Text longer than the width is returned whole, never cut.
    std::size_t n = contarCaracteres(s);
    if (n >= largura) return s;
    return direita ? std::string(largura - n, ' ') + s : s + std::string(largura - n, ' ');
}

void listar(Banco& banco, int emissor, std::string status, bool json) {
    if (!status.empty()) {
        status = maiusculas(trim(status));
        if (!kStatus.count(status))
            throw ErroUso("--status " + status + ": use EN, CN, CE, CC, ER, TS ou CT");
    }
    // The status is validated before any query, so a typo fails as bad input instead of silently
    // listing nothing.
    const auto linhas = lerFila(banco, emissor, status);
    if (json) {
        Json a = Json::array();
        for (const auto& l : linhas) {
            Json j;
            j["registro"] = l.registro;
            j["emissor"] = l.emissor;
            j["origem"] = l.origem;
            j["operacao"] = l.operacao;
            j["loja"] = l.loja;
            j["status"] = l.status;
            j["serie"] = l.serie;
            j["cupom"] = l.cupom;
            j["chave"] = l.chave;
            // Parsed so the JSON carries a number such as 12.5 rather than the string "12.50".
            j["total"] = Json::parse(l.total);
            j["data"] = l.data;
            j["hora"] = l.hora;
            j["cupomCancelamento"] = l.cancelamento;
            j["codigoSAT"] = l.codigoSAT;
            j["erro"] = l.erro;
            a.push_back(std::move(j));
        }
        // Indent of one space, non-ASCII left as is, and invalid UTF-8 from the database replaced
        // instead of making dump throw.
        std::cout << a.dump(1, ' ', false, Json::error_handler_t::replace) << '\n';
        return;
    }
    if (linhas.empty()) {
        std::cout << "fila vazia\n";
        return;
    }
    std::cout << alinhar("REG", 6, true) << "  " << alinhar("EMI", 3, true) << "  "
              << alinhar("OPERAÇÃO", 12) << "  ST  " << alinhar("CUPOM", 6, true)
              << "  CHAVE / TOTAL / ERRO\n";
    for (const auto& l : linhas) {
        std::cout << alinhar(std::to_string(l.registro), 6, true) << "  "
                  << alinhar(std::to_string(l.emissor), 3, true) << "  "
                  << alinhar(l.origem.empty() ? std::string("-") : operacaoTexto(l), 12) << "  "
                  << alinhar(l.status, 2) << "  "
                  << alinhar(l.cupom ? std::to_string(l.cupom) : std::string("-"), 6, true) << "  "
                  << detalhe(l) << '\n';
    }
}

// ---------------------------------------------------------------------------------------------
// venda and cancelar

struct OpcoesVenda {
    // versaoMinima defaults to kVersaoMinima and is written trimmed into CFIVMFNFC.
    std::string arquivo, origem, serie, versaoMinima = kVersaoMinima;
    int emissor = 0, loja = 0;
    std::int64_t operacao = 0;
};

std::string textoIni(const std::string& arquivo) {
    // paraUtf8 converts the file's text first; a leading UTF-8 byte-order mark is then dropped so
    // the INI parser sees the first section header. This same text is what gets stored in the
    // queue.
    std::string texto = paraUtf8(lerArquivo(arquivo));
    if (texto.size() >= 3 && texto.compare(0, 3, "\xEF\xBB\xBF") == 0) texto.erase(0, 3);
    return texto;
}

void venda(Banco& banco, OpcoesVenda o) {
    const std::string texto = textoIni(o.arquivo);
    const TIniFile ini = TIniFile::deTexto(texto);
    // A sale INI must list at least one item; this is checked before the options, so a wrong file
    // is reported first.
    if (ini.ReadInteger("Itens", "nProdItens", 0) <= 0)
        throw ErroUso(o.arquivo +
                      ": não é um INI de venda (falta [Itens] nProdItens com ao menos um item)");
    o.origem = validarOrigem(o.origem);
    o.emissor = emissorOuLocal(o.emissor, banco, true);
    if (o.operacao <= 0) throw ErroUso("--operacao deve ser um número positivo");
    if (o.loja <= 0) throw ErroUso("--loja deve ser um número positivo");
    o.serie = trim(o.serie);
    if (o.serie.empty())
        throw ErroUso("--serie não pode ser vazia: o Orvane recusa a linha sem a série do SAT");
    if (trim(o.versaoMinima).empty()) throw ErroUso("--versao-minima não pode ser vazia");

    // One operation, one row: a second row of the same operation would be a second chance for
    // a second coupon. A row that failed (ER) is queued again in place, as Vendara does.
    const std::string daOperacao = "CFITIPNFC = 'SAT' AND CFIORINFC = " + sqlC(o.origem) +
                                   " AND CFIOPENFC = " + sqlI(o.operacao) +
                                   " AND CFINLJNFC = " + sqlI(o.loja);
    // Newest first, so the first ER row seen, which is kept in refazer, has the highest SR_RECNO.
    auto q = banco.abrir("SELECT SR_RECNO, CFIPRCNFC, CFISTANFC, CFINCFNFC FROM ZVNFCCFI WHERE " +
                         daOperacao + " ORDER BY SR_RECNO DESC");
    const std::string nome = o.origem + "-" + std::to_string(o.operacao);
    std::int64_t refazer = 0;
    for (q->First(); !q->Eof(); q->Next()) {
        const std::string st = trim(q->FieldByName("CFIPRCNFC").AsString());
        const auto reg = q->FieldByName("SR_RECNO").AsInteger();
        // Any row of the operation that is not ER (waiting, issued, cancelled or a test) refuses a
        // second queueing.
        if (st != "ER")
            throw ErroUso("a operação " + nome + " da loja " + std::to_string(o.loja) +
                          " já está na fila (registro " + std::to_string(reg) + ", status " + st +
                          ")");
        // An ER row with a coupon number or device code 6000 is refused, as its message states,
        // and the technician is sent to conciliar.
        if (q->FieldByName("CFINCFNFC").AsInteger() != 0 ||
            q->FieldByName("CFISTANFC").AsInteger() == 6000)
            throw ErroUso(
                "a operação " + nome + " falhou depois de o SAT autorizar o cupom (registro " +
                std::to_string(reg) + "); confira com 'fila conciliar' antes de enviá-la de novo");
        if (refazer == 0) refazer = reg;
    }
    if (refazer != 0) {
        // Resets the ER row to EN with the new text, version, emitter and series, and clears the
        // error and device code. The WHERE repeats ER and coupon 0, so if polling touched the row
        // meanwhile no row matches and n is 0.
        const auto n =
            banco.executar("UPDATE ZVNFCCFI SET CFIPRCNFC = 'EN', CFICMDNFC = " + sqlC(texto) +
                           ", CFIVMFNFC = " + sqlC(trim(o.versaoMinima)) +
                           ", CFIECFNFC = " + sqlI(o.emissor) + ", CFINSENFC = " + sqlC(o.serie) +
                           ", CFIRETNFC = '', CFISTANFC = 0 WHERE SR_RECNO = " + sqlI(refazer) +
                           " AND CFIPRCNFC = 'ER' AND CFINCFNFC = 0");
        if (n != 1)
            throw ErroUso("o registro " + std::to_string(refazer) +
                          " mudou enquanto era reenfileirado; tente de novo");
        std::cout << "venda " << nome << " enfileirada de novo no registro " << refazer
                  << " (emissor " << o.emissor << ", loja " << o.loja << ", série " << o.serie
                  << ")\n";
        return;
    }
    // Run through abrir rather than executar because RETURNING yields the new SR_RECNO as a result
    // row. Coupon, cancellation and code start at 0, and CFIENVNFC starts empty.
    auto r = banco.abrir(
        "INSERT INTO ZVNFCCFI ( CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFICMDNFC, CFIVMFNFC, CFIORINFC, "
        "CFIOPENFC, CFINLJNFC, CFINSENFC, CFIENVNFC, CFINCFNFC, CFINCCNFC, CFISTANFC ) VALUES ( "
        "'SAT', " +
        sqlI(o.emissor) + ", 'EN', " + sqlC(texto) + ", " + sqlC(trim(o.versaoMinima)) + ", " +
        sqlC(o.origem) + ", " + sqlI(o.operacao) + ", " + sqlI(o.loja) + ", " + sqlC(o.serie) +
        ", '', 0, 0, 0 ) RETURNING SR_RECNO");
    std::cout << "venda " << nome << " enfileirada no registro "
              << r->FieldByName("SR_RECNO").AsInteger() << " (emissor " << o.emissor << ", loja "
              << o.loja << ", série " << o.serie << ")\n";
}

struct OpcoesCancelar {
    // Either arquivo, or usuario and justificativa, supply the cancellation text; cancelar refuses
    // both together.
    std::string arquivo, origem, usuario, justificativa;
    int emissor = 0, loja = 0;
    std::int64_t operacao = 0;
};

void cancelar(Banco& banco, OpcoesCancelar o) {
    if (o.operacao <= 0) throw ErroUso("--operacao deve ser um número positivo");
    std::string texto;
    if (!o.arquivo.empty()) {
        // The INI file and the two options are alternatives; mixing them is refused before
        // anything is read.
        if (!o.usuario.empty() || !o.justificativa.empty())
            throw ErroUso("use o arquivo INI ou --usuario/--justificativa, não os dois");
        texto = textoIni(o.arquivo);
        const TIniFile ini = TIniFile::deTexto(texto);
        // The file is accepted when either key is present; it doesn't need both.
        if (!ini.ValueExists("Identificacao", "Ide_usuario") &&
            !ini.ValueExists("Evento", "Justificativa"))
            throw ErroUso(o.arquivo + ": não é um INI de cancelamento (faltam [Identificacao] "
                                      "Ide_usuario e [Evento] Justificativa)");
    } else {
        if (trim(o.justificativa).empty())
            throw ErroUso("informe o arquivo INI do cancelamento ou --justificativa (e --usuario)");
        // Both values are written as INI lines below, so a line break would start a new line in
        // the request text.
        for (const std::string* v : {&o.usuario, &o.justificativa})
            if (v->find_first_of("\r\n") != std::string::npos)
                throw ErroUso("--usuario e --justificativa devem ter uma linha só");
        // For example, --usuario op1 --justificativa "preço errado" produces
        // "[Identificacao]\r\nIde_usuario=op1\r\n[Evento]\r\nJustificativa=preço errado\r\n".
        texto = "[Identificacao]\r\nIde_usuario=" + o.usuario +
                "\r\n[Evento]\r\nJustificativa=" + o.justificativa + "\r\n";
    }
    // Only the operation number is required. Origin, shop and emitter narrow the search when the
    // same number exists in several places.
    std::string onde = "CFITIPNFC = 'SAT' AND CFIOPENFC = " + sqlI(o.operacao);
    if (!o.origem.empty()) onde += " AND CFIORINFC = " + sqlC(validarOrigem(o.origem));
    if (o.loja > 0) onde += " AND CFINLJNFC = " + sqlI(o.loja);
    if (o.emissor > 0) onde += " AND CFIECFNFC = " + sqlI(o.emissor);
    auto q = banco.abrir(std::string("SELECT ") + kColunasFila + " FROM ZVNFCCFI WHERE " + onde +
                         " ORDER BY SR_RECNO");
    std::vector<Linha> candidatos, outras;
    for (q->First(); !q->Eof(); q->Next()) {
        Linha l = lerLinha(*q);
        // Issued and not cancelled: what the polling takes for a cancellation. A row whose
        // earlier cancellation failed (ER with its coupon) may be queued again.
        if (l.cupom != 0 && l.cancelamento == 0 && (l.status == "CE" || l.status == "ER"))
            candidatos.push_back(l);
        else
            outras.push_back(l);
    }
    // Used only in messages, for example "PED-42" with --origem ped, or just "42" without it.
    const std::string nome = (o.origem.empty() ? std::string() : maiusculas(o.origem) + "-") +
                             std::to_string(o.operacao);
    // With no candidate, the first CN or CC row in SR_RECNO order explains why; otherwise the
    // message says no coupon was issued.
    if (candidatos.empty()) {
        for (const auto& l : outras) {
            if (l.status == "CN")
                throw ErroUso("o cancelamento da operação " + operacaoTexto(l) +
                              " já está na fila (registro " + std::to_string(l.registro) + ")");
            if (l.status == "CC")
                throw ErroUso("a operação " + operacaoTexto(l) + " já foi cancelada (registro " +
                              std::to_string(l.registro) + ", cupom de cancelamento " +
                              std::to_string(l.cancelamento) + ")");
        }
        throw ErroUso("nenhum cupom emitido para a operação " + nome);
    }
    // Several candidates mean the filters were too loose. Each one is listed so the technician can
    // choose --origem, --loja or --emissor.
    if (candidatos.size() > 1) {
        std::string lista;
        for (const auto& l : candidatos)
            lista += (lista.empty() ? "" : ", ") + operacaoTexto(l) + " loja " +
                     std::to_string(l.loja) + " emissor " + std::to_string(l.emissor);
        throw ErroUso("a operação " + nome + " tem mais de um cupom (" + lista +
                      "); use --origem, --loja ou --emissor");
    }
    const Linha& l = candidatos.front();
    // Turns the row to CN and replaces its text with the cancellation request. A non-blank minimum
    // version is kept, and kVersaoMinima fills it only when blank. The WHERE repeats the status
    // just read (CE or ER), a nonzero coupon and no cancellation, so a concurrent change gives n
    // other than 1.
    const auto n = banco.executar(
        "UPDATE ZVNFCCFI SET CFIPRCNFC = 'CN', CFICMDNFC = " + sqlC(texto) +
        ", CFIVMFNFC = ( CASE WHEN TRIM(CFIVMFNFC) = '' THEN " + sqlC(kVersaoMinima) +
        " ELSE CFIVMFNFC END ) WHERE SR_RECNO = " + sqlI(l.registro) +
        " AND CFIPRCNFC = " + sqlC(l.status) + " AND CFINCFNFC <> 0 AND CFINCCNFC = 0");
    if (n != 1)
        throw ErroUso("o registro " + std::to_string(l.registro) +
                      " mudou enquanto era enfileirado; tente de novo");
    std::cout << "cancelamento do cupom " << l.cupom << " (" << operacaoTexto(l)
              << ") enfileirado no registro " << l.registro << '\n';
}

// ---------------------------------------------------------------------------------------------
// teste

void teste(Banco& banco, int emissor, double espera) {
    // The emitter is mandatory, because the request row must name whose Orvane should answer.
    emissor = emissorOuLocal(emissor, banco, true);
    // Written as !(espera >= 0) so that NaN is refused along with negatives.
    if (!(espera >= 0) || espera > 3600)
        throw ErroUso("--espera deve estar entre 0 e 3600 segundos");
    // A request is a row of its own, as Vendara writes it; the answer is the row turned CT.
    auto r =
        banco.abrir("INSERT INTO ZVNFCCFI ( CFITIPNFC, CFIECFNFC, CFIPRCNFC ) VALUES ( 'SAT', " +
                    sqlI(emissor) + ", 'TS' ) RETURNING SR_RECNO");
    const auto registro = r->FieldByName("SR_RECNO").AsInteger();
    using Relogio = std::chrono::steady_clock;
    const auto inicio = Relogio::now();
    // For example, --espera 2.5 gives a deadline 2500 ms after the insert. With 0 the row is read
    // once and the loop stops.
    const auto limite = inicio + std::chrono::milliseconds(static_cast<long long>(espera * 1000));
    while (true) {
        // The row is re-read on each pass; if it no longer exists, waiting further is pointless.
        auto q = banco.abrir("SELECT CFIPRCNFC FROM ZVNFCCFI WHERE SR_RECNO = " + sqlI(registro));
        if (q->IsEmpty())
            throw ErroUso("o pedido de teste (registro " + std::to_string(registro) +
                          ") sumiu da fila");
        if (trim(q->FieldByName("CFIPRCNFC").AsString()) == "CT") {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - inicio)
                    .count();
            // Seconds with one decimal and a comma: 2347 ms prints "2,3".
            std::string s = std::to_string(ms / 1000) + "," + std::to_string((ms % 1000) / 100);
            std::cout << "Orvane respondeu em " << s << " s (emissor " << emissor << ", registro "
                      << registro << ")\n";
            return;
        }
        // The deadline is checked only after a read, so the last read happens at or after the
        // deadline, not before it.
        if (Relogio::now() >= limite) break;
        // Polls every 200 ms, but never sleeps past the deadline.
        std::this_thread::sleep_for(
            std::min<Relogio::duration>(std::chrono::milliseconds(200), limite - Relogio::now()));
    }
    // The TS row is left in the queue; nothing here deletes it.
    std::cout << "Orvane não respondeu em " << espera << " s: não está ativo para o emissor "
              << emissor << " (o pedido fica como TS no registro " << registro << ")\n";
    // Exit status 3 is set here; the caller is what turns codigoSaida into the process exit
    // status.
    codigoSaida = kSaidaSemResposta;
}

// ---------------------------------------------------------------------------------------------
// conciliar
//
// Every coupon the device issued must be on the row of its own sale, once. Keys and numbers can
// agree while the coupon belongs to another sale (the same operation number in two shops, a
// technician's test sale taken for the sale in flight), so each document is also compared by
// content with the sale text of its row: items (code, quantity, unit price), buyer and the
// additional information.

struct ArquivoCupom {
    // cancelamento comes from the file name's ADC prefix, and chave is the 44 digits taken from
    // the name.
    fs::path caminho;
    std::string chave;
    bool cancelamento = false;
};

// Authorised coupons: AD<key>.xml (sales) and ADC<key>.xml (cancellations) under `raiz`, at any
// depth (the SAT component keeps them in SATCFe/<day>/Enviados and Cancelados; an export of the
// device's memory is one flat folder).
void arquivosCupom(const fs::path& raiz, std::vector<ArquivoCupom>& arquivos) {
    // A missing folder adds nothing and is not an error. Errors met while walking end the walk
    // through ec instead of throwing.
    std::error_code ec;
    if (!fs::is_directory(raiz, ec)) return;
    static const std::regex venda("AD([0-9]{44})\\.xml", std::regex::icase);
    static const std::regex canc("ADC([0-9]{44})\\.xml", std::regex::icase);
    std::vector<ArquivoCupom> achados;
    for (auto it = fs::recursive_directory_iterator(raiz, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::smatch m;
        const std::string nome = it->path().filename().string();
        if (std::regex_match(nome, m, canc))
            achados.push_back({it->path(), m[1].str(), true});
        else if (std::regex_match(nome, m, venda))
            achados.push_back({it->path(), m[1].str(), false});
    }
    // Sorted by path so the order is the same on each run. Found files are appended after those
    // already in arquivos, so conciliar sees SATCFe files before --documentos files.
    std::sort(achados.begin(), achados.end(),
              [](const ArquivoCupom& x, const ArquivoCupom& y) { return x.caminho < y.caminho; });
    arquivos.insert(arquivos.end(), achados.begin(), achados.end());
}

// The key of the authorised cancellation stored in a row (its infCFe Id), "" when none.
std::string chaveCancelamento(const std::string& xml) {
    // Matches Id= followed by up to four non-C characters (such as a quote), then CFe and the
    // 44-digit key. Only the first match is taken.
    static const std::regex id("Id=[^C]{0,4}CFe([0-9]{44})");
    std::smatch m;
    return std::regex_search(xml, m, id) ? m[1].str() : std::string();
}

// The sale key a cancellation document cancels.
std::string chaveCancelada(const std::string& xml) {
    // Same pattern, anchored on chCanc=, for the sale key named inside a cancellation document.
    static const std::regex ch("chCanc=[^C]{0,4}CFe([0-9]{44})");
    std::smatch m;
    return std::regex_search(xml, m, ch) ? m[1].str() : std::string();
}

// What tells one sale from another on its coupon.
struct Conteudo {
    struct Item {
        std::string codigo;
        // Fixed-point integers so values compare exactly: quantity "1,5" is 15000 and price
        // "2.999" is 2999.
        std::int64_t quantidade = 0; // ten-thousandths
        std::int64_t preco = 0;      // thousandths
        bool operator==(const Item&) const = default;
    };
    std::vector<Item> itens;
    std::string comprador; // digits of the CPF/CNPJ, "" when none
    std::string informacoes;
    // Equal only when the items match in order, and the buyer and additional information match
    // too.
    bool operator==(const Conteudo&) const = default;

    std::string assinatura() const {
        // A grouping key. With no buyer, no information and one item A1 at quantity 10000 and
        // price 2500 it is "||A1*10000*2500".
        std::string s = comprador + "|" + informacoes;
        for (const auto& i : itens)
            s += "|" + i.codigo + "*" + std::to_string(i.quantidade) + "*" +
                 std::to_string(i.preco);
        return s;
    }
};

// A decimal with either separator, as an integer at `casas` places (rounded half up); nullopt
// when the text is no number.
std::optional<std::int64_t> decimal(std::string t, int casas) {
    // For example ("1,23456", 4) builds 12345, then rounds up on the dropped 6 to 12346. ("2", 3)
    // gives 2000. "1.2.3", "", "." and "abc" give nullopt. Only the first dropped digit decides
    // rounding, and it works on the magnitude, so "-0.00005" at 4 places gives -1.
    t = trim(t);
    bool negativo = !t.empty() && t[0] == '-';
    if (negativo || (!t.empty() && t[0] == '+')) t.erase(0, 1);
    std::string inteira, fracao;
    bool separador = false;
    for (char c : t) {
        if (c == ',' || c == '.') {
            if (separador) return std::nullopt;
            separador = true;
        } else if (c >= '0' && c <= '9') {
            (separador ? fracao : inteira) += c;
        } else {
            return std::nullopt;
        }
    }
    if (inteira.empty() && fracao.empty()) return std::nullopt;
    // More than 15 integer digits is refused before std::stoll.
    if (inteira.size() > 15) return std::nullopt;
    std::int64_t v = inteira.empty() ? 0 : std::stoll(inteira);
    for (int i = 0; i < casas; ++i)
        v = v * 10 + (i < static_cast<int>(fracao.size()) ? fracao[i] - '0' : 0);
    if (static_cast<int>(fracao.size()) > casas && fracao[casas] >= '5') ++v;
    return negativo ? -v : v;
}

std::string soDigitos(const std::string& s) {
    // Keeps only ASCII digits: "12.345/0001-6" becomes "1234500016".
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

std::string semEntidades(std::string s) {
    // &amp; is replaced last, so "&amp;lt;" ends as "&lt;" and is not decoded twice into "<".
    for (const auto& [de, para] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"},
                                   std::pair{"&quot;", "\""}, std::pair{"&apos;", "'"},
                                   std::pair{"&amp;", "&"}})
        s = substituirTudo(s, de, para);
    // Blanks as the text was written: line breaks and runs of spaces count as one space.
    std::string r;
    for (char c : s) {
        const bool branco = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (branco && (r.empty() || r.back() == ' ')) continue;
        r += branco ? ' ' : c;
    }
    return trim(r);
}

// The text of <tag> inside [inicio, fim) of xml, "" when absent.
std::string campoXml(const std::string& xml, const std::string& tag, std::size_t inicio,
                     std::size_t fim) {
    // Only a bare <tag> with no attributes is found. It must open before fim, and its closing tag
    // must end at or before fim. The inner text is returned raw, without decoding entities.
    const std::string abre = "<" + tag + ">";
    const auto i = xml.find(abre, inicio);
    if (i == std::string::npos || i >= fim) return {};
    const auto j = xml.find("</" + tag + ">", i);
    if (j == std::string::npos || j > fim) return {};
    return xml.substr(i + abre.size(), j - i - abre.size());
}

std::optional<Conteudo> conteudoDoCupom(const std::string& xml) {
    Conteudo c;
    // Walks each <det element. Every item needs its closing </det> and parseable qCom and vUnCom,
    // or the whole coupon has no content. qCom and vUnCom use the same 4 and 3 places as
    // conteudoDaVenda, so the two sides compare.
    for (std::size_t p = xml.find("<det"); p != std::string::npos; p = xml.find("<det", p + 4)) {
        // Skips other tags that merely start with "det": "<detExport" is skipped, while "<det
        // nItem=\"1\">" is taken.
        if (p + 4 < xml.size() && xml[p + 4] != ' ' && xml[p + 4] != '>') continue;
        const auto fim = xml.find("</det>", p);
        if (fim == std::string::npos) return std::nullopt;
        auto q = decimal(campoXml(xml, "qCom", p, fim), 4);
        auto v = decimal(campoXml(xml, "vUnCom", p, fim), 3);
        if (!q || !v) return std::nullopt;
        c.itens.push_back({semEntidades(campoXml(xml, "cProd", p, fim)), *q, *v});
    }
    if (c.itens.empty()) return std::nullopt;
    // Buyer digits come from CPF or CNPJ inside <dest>. Without </dest> the range is empty and the
    // buyer stays "". infCpl is searched over the whole document.
    const auto dest = xml.find("<dest");
    if (dest != std::string::npos) {
        const auto fim = xml.find("</dest>", dest);
        const auto fimDest = fim == std::string::npos ? dest : fim;
        c.comprador = soDigitos(campoXml(xml, "CPF", dest, fimDest) + campoXml(xml, "CNPJ", dest, fimDest));
    }
    c.informacoes = semEntidades(campoXml(xml, "infCpl", 0, xml.size()));
    return c;
}

// The sale as Vendara queued it: its INI text.
std::optional<Conteudo> conteudoDaVenda(const std::string& texto) {
    const TIniFile ini = TIniFile::deTexto(texto);
    // A count of zero or more than 9999 means the text is not a sale INI; cancelar's request text,
    // which has no [Itens], lands here.
    const int n = ini.ReadInteger("Itens", "nProdItens", 0);
    if (n <= 0 || n > 9999) return std::nullopt;
    Conteudo c;
    auto chave = [](int i, const char* nome) {
        std::string k = std::to_string(i);
        // Item numbers are padded to three digits: item 7 reads "007_Prod_qCom", and item 1000
        // reads "1000_Prod_qCom".
        if (k.size() < 3) k.insert(0, 3 - k.size(), '0');
        return k + "_" + nome;
    };
    for (int i = 1; i <= n; ++i) {
        auto q = decimal(ini.ReadString("Itens", chave(i, "Prod_qCom")), 4);
        auto v = decimal(ini.ReadString("Itens", chave(i, "Prod_vUnCom")), 3);
        if (!q || !v) return std::nullopt;
        c.itens.push_back({trim(ini.ReadString("Itens", chave(i, "Prod_cProd"))), *q, *v});
    }
    c.comprador = soDigitos(ini.ReadString("Destinatario", "Dest_CNPJCPF"));
    c.informacoes = semEntidades(ini.ReadString("Informacoes", "InfAdic_infCpl"));
    return c;
}

// Where two contents part, for the message.
std::string diferenca(const Conteudo& cupom, const Conteudo& venda) {
    // Meant for two contents that are already known to differ. It reports the first difference in
    // order: item count, first differing item, buyer, and otherwise the additional information.
    if (cupom.itens.size() != venda.itens.size())
        return std::to_string(cupom.itens.size()) + " itens no cupom, " +
               std::to_string(venda.itens.size()) + " na venda";
    for (std::size_t i = 0; i < cupom.itens.size(); ++i)
        if (!(cupom.itens[i] == venda.itens[i]))
            return "item " + std::to_string(i + 1) + " difere (" + cupom.itens[i].codigo + " x " +
                   venda.itens[i].codigo + ")";
    if (cupom.comprador != venda.comprador)
        return "comprador " + (cupom.comprador.empty() ? "-" : cupom.comprador) + " no cupom, " +
               (venda.comprador.empty() ? "-" : venda.comprador) + " na venda";
    return "informações adicionais diferem";
}

struct Documento {
    // nome is the path relative to the program folder, used in messages; xml is the whole file.
    std::string chave, nome, xml, cancela; // cancela: the sale key, for a cancellation
    bool cancelamento = false;
    std::optional<Conteudo> conteudo;
};

struct LinhaConciliar {
    Linha l;
    // xml and xmlCancelamento are the authorised coupon and cancellation texts stored on the row.
    std::string xml, xmlCancelamento;
    std::optional<Conteudo> venda; // from the sale INI, while the row holds one
    std::optional<Conteudo> gravado; // from the coupon recorded on the row
    bool pedidoCancelamento = false; // the row's text is a cancellation request
};

void conciliar(Banco& banco, int emissor, const std::string& documentos) {
    // Not mandatory: with no --emissor and no local number this is 0, and every emitter's rows are
    // judged.
    emissor = emissorOuLocal(emissor, banco, false);
    // Every emitter's rows: a device shared by two checkouts holds coupons of both, and a coupon
    // is only "on no row" when no row at all holds it.
    auto q = banco.abrir(std::string("SELECT ") + kColunasFila +
                         ", CFIXMCNFC, CFIXMLNFC, CFICMDNFC FROM ZVNFCCFI WHERE CFITIPNFC = "
                         "'SAT' ORDER BY SR_RECNO");
    std::vector<LinhaConciliar> linhas;
    std::map<std::string, std::vector<std::size_t>> porChave, porCancelamento;
    std::size_t doEmissor = 0;
    for (q->First(); !q->Eof(); q->Next()) {
        LinhaConciliar r;
        r.l = lerLinha(*q);
        r.xml = q->FieldByName("CFIXMLNFC").AsString();
        r.xmlCancelamento = q->FieldByName("CFIXMCNFC").AsString();
        const std::string comando = q->FieldByName("CFICMDNFC").AsString();
        // nullopt when the command text is not a sale INI, for example after cancelar replaced it
        // with a request; gravado then stands in for the sale in the count below.
        r.venda = conteudoDaVenda(comando);
        // A request written by cancelar, from a file or from the options, carries an [Evento]
        // section.
        r.pedidoCancelamento = TIniFile::deTexto(comando).SectionExists("Evento");
        if (!r.l.chave.empty()) r.gravado = conteudoDoCupom(r.xml);
        const std::size_t i = linhas.size();
        if (!r.l.chave.empty()) porChave[r.l.chave].push_back(i);
        // Indexed by the cancellation's own key, which is what an ADC file name carries.
        if (const std::string k = chaveCancelamento(r.xmlCancelamento); !k.empty())
            porCancelamento[k].push_back(i);
        // Counted only for the summary line; every row is still loaded and indexed.
        if (emissor <= 0 || r.l.emissor == emissor) ++doEmissor;
        linhas.push_back(std::move(r));
    }
    auto doEmissorAtual = [&](std::size_t i) {
        return emissor <= 0 || linhas[i].l.emissor == emissor;
    };
    std::vector<std::string> divergencias;
    // For example "registro 17 PED-42 loja 3 CE", the prefix of most row messages.
    auto reg = [&](std::size_t i) {
        const Linha& l = linhas[i].l;
        return "registro " + std::to_string(l.registro) + " " + operacaoTexto(l) + " loja " +
               std::to_string(l.loja) + " " + l.status;
    };

    // The documents: the program's saved coupons, then those of --documentos; one per key.
    std::vector<ArquivoCupom> arquivos;
    // SATCFe first, then --documentos; because of the per-key check below, the first file of each
    // key is the one used.
    arquivosCupom(caminhoFs(banco.pasta()) / "SATCFe", arquivos);
    if (!documentos.empty()) {
        std::error_code ec;
        if (!fs::is_directory(caminhoFs(documentos), ec))
            throw ErroUso("--documentos " + documentos + ": pasta não encontrada");
        arquivosCupom(caminhoFs(documentos), arquivos);
    }
    std::vector<Documento> docs;
    std::set<std::string> vistos;
    for (const auto& a : arquivos) {
        std::string nome = textoDeCaminho(a.caminho);
        const std::string base = banco.pasta();
        // Paths under the program folder are shown relative to it, to keep messages short.
        if (nome.rfind(base, 0) == 0) nome = nome.substr(base.size());
        std::string xml;
        try {
            xml = lerArquivo(textoDeCaminho(a.caminho));
        } catch (const ErroUso& e) {
            // An unreadable file is reported as a divergence and the rest are still checked.
            divergencias.push_back(e.what());
            continue;
        }
        // A file cut short by a power cut is no coupon anyone can show.
        const std::string fim = a.cancelamento ? "</CFeCanc>" : "</CFe>";
        // The file must name its own key after "CFe" and contain its closing root tag; otherwise
        // it is reported and skipped.
        if (xml.find("CFe" + a.chave) == std::string::npos || xml.find(fim) == std::string::npos) {
            divergencias.push_back(nome + ": arquivo incompleto ou de outro cupom");
            continue;
        }
        // The "V"/"C" prefix keeps sales and cancellations apart; a second file of the same kind
        // and key is skipped silently.
        if (!vistos.insert((a.cancelamento ? "C" : "V") + a.chave).second) continue;
        Documento d{a.chave, nome, xml, {}, a.cancelamento, std::nullopt};
        if (a.cancelamento)
            d.cancela = chaveCancelada(xml);
        else
            d.conteudo = conteudoDoCupom(xml);
        docs.push_back(std::move(d));
    }

    // Each sale document: on exactly one row that issued it, and that row's sale.
    std::set<std::string> comDocumento;
    for (const auto& d : docs) {
        if (d.cancelamento) continue;
        comDocumento.insert(d.chave);
        const auto it = porChave.find(d.chave);
        // The coupon's row: issued (CE), cancelled (CC), cancellation queued (CN), or ER where
        // its cancellation failed (refused by the device, or any error on the way): the sale
        // stands.
        std::vector<std::size_t> donos;
        if (it != porChave.end())
            for (std::size_t i : it->second) {
                const Linha& l = linhas[i].l;
                // Rows that count as the coupon's owner: CE, CC, CN, or ER with a device code from
                // 7000 to 7999 or a cancellation request as its text.
                if (l.status == "CE" || l.status == "CC" || l.status == "CN" ||
                    (l.status == "ER" && (l.codigoSAT / 1000 == 7 || linhas[i].pedidoCancelamento)))
                    donos.push_back(i);
            }
        // Without an owner, the message lists the rows that hold the key in other states, and any
        // rows whose sale INI has this coupon's content, with their own key when it differs.
        if (donos.empty()) {
            std::string outros;
            if (it != porChave.end())
                for (std::size_t i : it->second)
                    outros += (outros.empty() ? " (" : ", ") + reg(i);
            if (!outros.empty()) outros += ")";
            std::string de;
            if (d.conteudo)
                for (std::size_t i = 0; i < linhas.size(); ++i)
                    if (linhas[i].venda && *linhas[i].venda == *d.conteudo)
                        de += (de.empty() ? "; é a venda do " : ", ") + reg(i) +
                              (linhas[i].l.chave.empty() || linhas[i].l.chave == d.chave
                                   ? std::string()
                                   : " (que tem o cupom " + linhas[i].l.chave + ")");
            divergencias.push_back(d.nome + ": cupom sem registro CE ou CC com a chave " +
                                   d.chave + outros + de);
        }
        // More than one owner is told below, with the keys held by several rows.
    }

    // Each row's coupon against its sale: the document when there is one, else the coupon the
    // row recorded.
    std::map<std::string, const Documento*> docPorChave;
    for (const auto& d : docs)
        if (!d.cancelamento) docPorChave[d.chave] = &d;
    // Only rows of the chosen emitter that have both a key and a sale INI. The document's content
    // is preferred over the recorded coupon, and a row is skipped when neither can be parsed.
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const auto& r = linhas[i];
        if (!doEmissorAtual(i) || r.l.chave.empty() || !r.venda) continue;
        const auto it = docPorChave.find(r.l.chave);
        const std::optional<Conteudo>& cupom =
            it != docPorChave.end() ? it->second->conteudo : r.gravado;
        if (!cupom) continue;
        if (!(*cupom == *r.venda))
            divergencias.push_back(reg(i) + " tem o cupom " + r.l.chave +
                                   ", que não é a venda do registro: " +
                                   diferenca(*cupom, *r.venda));
    }

    // Two coupons for one sale: more coupons of one content than sales of that content. Each
    // row is one sale (its INI, or the coupon it recorded once the INI gave way to a
    // cancellation's); each coupon counts once, whether a file or only a row shows it.
    std::map<std::string, std::vector<std::string>> cuponsPorConteudo;
    std::map<std::string, std::vector<std::size_t>> vendasPorConteudo;
    for (const auto& d : docs)
        if (!d.cancelamento && d.conteudo)
            cuponsPorConteudo[d.conteudo->assinatura()].push_back(d.chave);
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const auto& r = linhas[i];
        // The sale comes from the INI, or from the recorded coupon once a cancellation request has
        // replaced the INI.
        const std::optional<Conteudo>& venda = r.venda ? r.venda : r.gravado;
        if (venda) vendasPorConteudo[venda->assinatura()].push_back(i);
        // A row's recorded coupon counts only when no file of that key was counted. Adding its key
        // to comDocumento keeps two rows with one key from counting it twice.
        if (!r.l.chave.empty() && r.gravado && !comDocumento.count(r.l.chave)) {
            comDocumento.insert(r.l.chave);
            cuponsPorConteudo[r.gravado->assinatura()].push_back(r.l.chave);
        }
    }
    for (const auto& [conteudo, chaves] : cuponsPorConteudo) {
        const auto& vendas = vendasPorConteudo[conteudo];
        // For example, two coupons of one content against one sale of that content is reported as
        // "2 cupons para 1 venda(s)". Equal or fewer coupons pass.
        if (chaves.size() <= vendas.size()) continue;
        // Reported only when some matching sale belongs to the chosen emitter. With no sales at
        // all it is skipped, since that case is reported by the owner check above.
        bool nossa = vendas.empty();
        for (std::size_t i : vendas)
            nossa = nossa || doEmissorAtual(i);
        if (!nossa || vendas.empty()) continue; // a coupon on no row is told above
        std::string lista, regs;
        for (const auto& k : chaves)
            lista += (lista.empty() ? "" : ", ") + k;
        for (std::size_t i : vendas)
            regs += (regs.empty() ? "" : ", ") + reg(i);
        divergencias.push_back(std::to_string(chaves.size()) + " cupons para " +
                               std::to_string(vendas.size()) + " venda(s) de mesmo conteúdo (" +
                               regs + "): " + lista);
    }

    // Each cancellation the device made: recorded on the row of the sale it cancelled.
    for (const auto& d : docs) {
        if (!d.cancelamento) continue;
        const auto it = porCancelamento.find(d.chave);
        std::size_t registrados = 0;
        // Exactly one CC row holding this cancellation key passes; zero rows or several rows are
        // reported.
        if (it != porCancelamento.end())
            for (std::size_t i : it->second)
                registrados += linhas[i].l.status == "CC";
        if (registrados == 1) continue;
        std::string alvo;
        // For the message, the rows holding the cancelled sale's key, found through d.cancela.
        if (const auto v = porChave.find(d.cancela); v != porChave.end())
            for (std::size_t i : v->second)
                alvo += (alvo.empty() ? "" : ", ") + reg(i);
        if (registrados == 0)
            divergencias.push_back(d.nome +
                                   ": cancelamento sem registro CC com a chave " + d.chave +
                                   " (o SAT cancelou o cupom " + d.cancela + "; " +
                                   (alvo.empty() ? "nenhum registro tem esse cupom"
                                                 : "cancelamento não registrado no " + alvo) +
                                   ")");
        else
            divergencias.push_back(d.nome + ": cancelamento " + d.chave + " em " +
                                   std::to_string(registrados) + " registros CC");
    }

    // Keys held by more than one row, whether or not a file shows them.
    for (const auto& [chave, idx] : porChave) {
        // Keys on several rows, checked across every emitter, because porChave indexes all rows.
        if (idx.size() <= 1) continue;
        std::string lista;
        for (std::size_t i : idx)
            lista += (lista.empty() ? "" : ", ") + reg(i);
        divergencias.push_back("chave " + chave + " em " + std::to_string(idx.size()) +
                               " registros (" + lista + ")");
    }
    // A coupon in force (CE) per operation; a cancelled one (CC) may be followed by a new sale.
    std::map<std::tuple<std::string, std::int64_t, std::int64_t>, std::vector<std::size_t>>
        porOperacao;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const auto& l = linhas[i].l;
        if (!doEmissorAtual(i)) continue;
        // A CE row with no key is flagged, and CE rows of the chosen emitter are grouped by
        // origin, operation and shop.
        if (l.status == "CE" && l.chave.empty())
            divergencias.push_back("registro " + std::to_string(l.registro) + " " +
                                   operacaoTexto(l) + " está CE sem chave de acesso");
        if (l.status == "CE") porOperacao[{l.origem, l.operacao, l.loja}].push_back(i);
    }
    for (const auto& [op, idx] : porOperacao)
        if (idx.size() > 1) {
            std::string lista;
            for (std::size_t i : idx)
                lista += (lista.empty() ? "" : ", ") + std::string("cupom ") +
                         std::to_string(linhas[i].l.cupom) + " (registro " +
                         std::to_string(linhas[i].l.registro) + ")";
            divergencias.push_back("operação " + std::get<0>(op) + "-" +
                                   std::to_string(std::get<1>(op)) + " da loja " +
                                   std::to_string(std::get<2>(op)) + " tem " +
                                   std::to_string(idx.size()) + " cupons válidos: " + lista);
        }

    for (const auto& d : divergencias)
        std::cout << d << '\n';
    // The summary always prints: files found, rows judged, and either "tudo confere" or the number
    // of divergences.
    std::cout << "conciliar: " << arquivos.size() << " arquivos de cupom em " << banco.pasta()
              << "SATCFe" << (documentos.empty() ? std::string() : " e em " + documentos) << ", "
              << doEmissor << " registros da fila"
              << (emissor > 0 ? " do emissor " + std::to_string(emissor) : std::string()) << "; "
              << (divergencias.empty() ? std::string("tudo confere")
                                       : std::to_string(divergencias.size()) + " divergência(s)")
              << '\n';
    // Exit status 2 whenever anything was reported, unreadable files included.
    if (!divergencias.empty()) codigoSaida = kSaidaDivergencias;
}

} // namespace

void registrarComandosFila(CLI::App& app) {
    // Each option lives in a shared_ptr captured by the callbacks, because CLI11 runs them after
    // parsing, when this function has already returned.
    auto opcoes = std::make_shared<OpcoesFila>();
    CLI::App* fila = app.add_subcommand(
        "fila", "A fila fiscal do Vendara (ZVNFCCFI) no banco indicado por ZVCFGCFI.INI");
    // Exactly one subcommand is required. fallthrough lets --pasta be given after the subcommand
    // name, where fila still parses it.
    fila->require_subcommand(1);
    fila->fallthrough();
    fila->add_option("--pasta", opcoes->pasta,
                     "Pasta do Orvane, com ZVCFGCFI.INI e Orvane.ini (padrão: a atual)");

    auto emissor = std::make_shared<int>(0);
    auto status = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    CLI::App* cmdListar = fila->add_subcommand("listar", "Lista as linhas da fila");
    cmdListar->add_option("--emissor", *emissor, "Só as linhas deste emissor");
    cmdListar->add_option("--status", *status,
                          "Só as linhas deste status (EN, CN, CE, CC, ER, TS, CT)");
    cmdListar->add_flag("--json", *json, "Saída em JSON, para scripts");
    cmdListar->callback([opcoes, emissor, status, json] {
        // The database is opened only inside a callback, so it is opened only for the subcommand
        // that runs, with --pasta already parsed.
        Banco banco(opcoes->pasta);
        listar(banco, *emissor, *status, *json);
    });

    auto venda_ = std::make_shared<OpcoesVenda>();
    CLI::App* cmdVenda =
        fila->add_subcommand("venda", "Enfileira uma venda como o Vendara (status EN)");
    // A required positional argument: the sale INI that venda stores as the row's text.
    cmdVenda->add_option("ARQUIVO", venda_->arquivo, "INI da venda, como o Vendara o escreve")
        ->required();
    cmdVenda->add_option("--emissor", venda_->emissor,
                         "Número do emissor (padrão: o de Orvane.ini)");
    cmdVenda
        ->add_option("--origem", venda_->origem, "Origem da operação no Vendara (PED, FCO, LOT...)")
        ->required();
    cmdVenda->add_option("--operacao", venda_->operacao, "Número da operação no Vendara")
        ->required();
    cmdVenda->add_option("--loja", venda_->loja, "Número da loja (unidade de negócios)")
        ->required();
    cmdVenda->add_option("--serie", venda_->serie, "Número de série do SAT")->required();
    cmdVenda->add_option("--versao-minima", venda_->versaoMinima,
                         std::string("Versão mínima do Orvane exigida (padrão: ") + kVersaoMinima +
                             ")");
    cmdVenda->callback([opcoes, venda_] {
        Banco banco(opcoes->pasta);
        venda(banco, *venda_);
    });

    auto canc = std::make_shared<OpcoesCancelar>();
    CLI::App* cmdCancelar = fila->add_subcommand(
        "cancelar", "Enfileira o cancelamento de um cupom emitido (status CN)");
    // An optional positional; cancelar requires either it or --justificativa.
    cmdCancelar->add_option(
        "ARQUIVO", canc->arquivo,
        "INI do cancelamento ([Identificacao] Ide_usuario, [Evento] Justificativa)");
    cmdCancelar->add_option("--operacao", canc->operacao, "Número da operação no Vendara")
        ->required();
    cmdCancelar->add_option("--origem", canc->origem,
                            "Origem da operação (quando o número se repete)");
    cmdCancelar->add_option("--loja", canc->loja, "Número da loja (quando o número se repete)");
    cmdCancelar->add_option("--emissor", canc->emissor,
                            "Número do emissor (quando o número se repete)");
    cmdCancelar->add_option("--usuario", canc->usuario,
                            "Operador que pediu o cancelamento (sem ARQUIVO)");
    cmdCancelar->add_option("--justificativa", canc->justificativa,
                            "Motivo do cancelamento (sem ARQUIVO)");
    cmdCancelar->callback([opcoes, canc] {
        Banco banco(opcoes->pasta);
        cancelar(banco, *canc);
    });

    auto emissorTeste = std::make_shared<int>(0);
    // Ten seconds unless --espera says otherwise; teste accepts from 0 to 3600.
    auto espera = std::make_shared<double>(10);
    CLI::App* cmdTeste = fila->add_subcommand(
        "teste",
        "Pede ao Orvane um sinal de vida (TS); saída 0 se ele respondeu (CT) a tempo, 3 se não");
    cmdTeste->add_option("--emissor", *emissorTeste, "Número do emissor (padrão: o de Orvane.ini)");
    cmdTeste->add_option("--espera", *espera, "Segundos de espera pela resposta (padrão: 10)");
    cmdTeste->callback([opcoes, emissorTeste, espera] {
        Banco banco(opcoes->pasta);
        teste(banco, *emissorTeste, *espera);
    });

    auto emissorConc = std::make_shared<int>(0);
    auto documentos = std::make_shared<std::string>();
    CLI::App* cmdConciliar = fila->add_subcommand(
        "conciliar", "Confere os cupons gravados em SATCFe/ com a fila, pela chave e pelo "
                     "conteúdo de cada venda; saída 2 quando algo não confere");
    cmdConciliar->add_option("--emissor", *emissorConc,
                             "Número do emissor (padrão: o de Orvane.ini; sem ele, todos)");
    // These files are read after those in SATCFe, so a key present in both is taken from SATCFe.
    cmdConciliar->add_option(
        "--documentos", *documentos,
        "Pasta com mais cupons (AD<chave>.xml, ADC<chave>.xml), como os extraídos da memória "
        "do SAT: cada um deve estar no registro da sua venda");
    cmdConciliar->callback([opcoes, emissorConc, documentos] {
        Banco banco(opcoes->pasta);
        conciliar(banco, *emissorConc, *documentos);
    });
}

} // namespace orvtool
