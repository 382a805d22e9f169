#pragma once
// A shop for the pipeline tests: Vendara's database cloned from the template, a program folder
// with ZVCFGCFI.INI, the SAT emulator (libsatemu.so through the real component) with a state of
// its own, and an Orvane (settings record, data module, component, log, dialogs) wired as the
// shell wires it. Queue rows are inserted and then reached with the polling loop's own queue
// statement, so the pipelines read the row exactly as they do in production.

#include "BancoTeste.h"
#include "db/DataModule.h"
#include "fiscal/Ambiente.h"
#include "sat/OrvSAT.h"
#include "support/Log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orv::teste {

inline const std::string kSerieSAT = "900004019";
inline const std::string kAtivacao = "12345678";
inline const std::string kSignAC = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";

class TDialogosTeste : public TDialogos {
public:
    std::vector<std::string> mensagens;
    void mensagem(const std::string& texto, TTipoDialogo) override { mensagens.push_back(texto); }
    bool confirmar(const std::string&) override { return true; }
    std::optional<std::string> entrada(const std::string&, const std::string&, bool) override {
        return std::nullopt;
    }
};

// One running Orvane: everything a pipeline reaches through TAmbiente.
struct TOrvaneTeste {
    TOrvaneTeste(const std::string& pastaBase, const TVDConfig& config);
    TLogMemoria tela;
    TSatLog log;
    TOrvane_DataModule dm;
    TOrvSAT sat;
    TEstadoProcesso estado;
    TDialogosTeste dialogos;
    TAmbiente amb;

    // Opens the queue statement of the polling loop (cycle 0: sales, 1: cancellations) and
    // positions it on the row; false when the statement does not select it.
    bool posicionar(std::int64_t recno, int ciclo);
    bool emitir(std::int64_t recno);
    bool cancelar(std::int64_t recno);
    std::string arquivoIni() const { return estado.pastaBase + "SAT.ini"; }
};

// The sale INI text of Vendara: items, payments, buyer.
struct TItemIni {
    std::string cProd = "7890000000017", xProd = "CAMISETA BASICA", qCom = "1", vUnCom = "10,00";
    std::string vDesc, vOutro;
};
std::string iniVenda(const std::vector<TItemIni>& itens,
                     const std::vector<std::pair<std::string, std::string>>& pagamentos,
                     const std::string& cpf = "", const std::string& nome = "");

class CenarioFiscal : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // The settings record of this emitter, as activation fills it.
    TVDConfig configuracao() const;
    // The [falhas] keys of the emulator's ini file (read again at every command).
    void falha(const std::string& chave, const std::string& valor);
    void limparFalhas();
    // A [dispositivo] key of the emulator's ini file (variants of real devices).
    void dispositivo(const std::string& chave, const std::string& valor);

    // A sale queued by Vendara ("EN"); returns its SR_RECNO.
    std::int64_t enfileirarVenda(const std::string& ini, std::int64_t operacao,
                                 const std::string& origem = "PED",
                                 const std::string& serie = kSerieSAT);
    // Queues the cancellation of an emitted row ("CN" with the INI of the cancellation).
    void enfileirarCancelamento(std::int64_t recno, const std::string& usuario,
                                const std::string& justificativa);

    // Columns of a queue row, by name.
    std::map<std::string, std::string> linha(std::int64_t recno);
    std::string valor(const std::string& sql) { return banco->valor(sql); }
    // The emulator's own record: one line per issued document ("venda ..." / "cancelamento ...").
    std::vector<std::string> emitidos();
    // Every authorised sale of the device recorded in exactly one row, and no CE row without one.
    void conferirExatamenteUmaVez();

    // Runs `corpo` for each case of a table, each on a shop of its own (the first on the one
    // SetUp made), with the case's `nome` in the trace of any failure.
    template <class Casos, class Corpo> void cadaCaso(const Casos& casos, Corpo&& corpo) {
        bool primeiro = true;
        for (const auto& caso : casos) {
            SCOPED_TRACE(caso.nome);
            if (!primeiro) {
                TearDown();
                SetUp();
            }
            primeiro = false;
            corpo(caso);
        }
    }

    std::unique_ptr<TBancoTeste> banco;
    std::unique_ptr<TPastaTemp> pasta;
    std::unique_ptr<TOrvaneTeste> orvane;
    std::string iniEmulador;

private:
    void escreverIniEmulador();
    std::map<std::string, std::string> falhas_, dispositivo_;
};

// Runs `corpo` in a child process that must not return (the emulator or a stop point kills it);
// returns the child's wait status.
int emFilho(const std::function<void()>& corpo);

} // namespace orv::teste
