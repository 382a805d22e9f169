// Every way a sale fails leaves its row in "ER" with the reason, the device untouched where it
// should be, and the next run able to go on.

#include "CenarioFiscal.h"

#include "fiscal/Emissao.h"
#include "fiscal/Etapas.h"
#include "support/Texto.h"

#include <filesystem>
#include <functional>

using namespace orv;
using namespace orv::teste;
namespace fs = std::filesystem;

namespace {

class FalhasEmissao : public CenarioFiscal {
public:
    // Builds the INI text of a one-item sale paid with fpDinheiro 10,00; each case queues one of
    // these, and the follow-up runs in `depois` queue another.
    std::string umaVenda() { return iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}); }
};

// One failing run: an optional setup, the serie the row is queued with, and what the shared checks
// in the loop below expect of the row, the ZVODECFI log and the screen; `depois`, when set, runs
// further checks with the row's recno.
struct CasoFalha {
    const char* nome;
    std::function<void(FalhasEmissao&)> preparar;
    std::string serie;   // of the queue row
    int codigo;          // CFISTANFC
    std::string retorno; // CFIRETNFC, whole (or its beginning when `inicio`)
    // When true only the first retorno.size() characters of CFIRETNFC are compared, so the
    // device's text after the prefix may vary.
    bool inicio;
    // A negative value skips the ZVODECFI count, as the missing-library case does.
    int logErro;      // ZVODECFI rows
    bool inicializou; // the run went as far as initialising the component
    std::function<void(FalhasEmissao&, std::int64_t)> depois;
};

} // namespace

// Every case goes through the same checks at the bottom of the loop, then through its own
// `depois`.
TEST_F(FalhasEmissao, CadaFalhaDeixaALinhaEmERComOMotivo) {
    const std::vector<CasoFalha> casos = {
        {"serie em branco", nullptr, "", 0, "0 - Nao foi definida a serie da SATCFe!", false, 0,
         false,
         [](FalhasEmissao& t, std::int64_t) {
             // The blank-serie case stops before the component is initialised and shows exactly
             // one dialog; the dialog text keeps its accents while the row's retorno has none.
             ASSERT_EQ(t.orvane->dialogos.mensagens.size(), 1u);
             EXPECT_EQ(t.orvane->dialogos.mensagens[0], "Não foi definida a série da SATCFe!");
         }},
        {"serie divergente",
         [](FalhasEmissao& t) { t.orvane->estado.config.CFINSSCTR = "900004018"; }, kSerieSAT, 0,
         "0 - Numero de serie da configuracao e; diferente da retornada pelo equipamento!;;"
         "Equipamento : 900004019;Configuracao: 900004018",
         false, 0, true, nullptr},
        {"rejeicao do SAT",
         [](FalhasEmissao& t) {
             // These two falha settings make the device refuse the sale; the shared checks then
             // expect status 6010, one ZVODECFI row and an initialised component.
             t.falha("rejeitar_vendas", "1");
             t.falha("rejeitar_codigo", "1207");
         },
         kSerieSAT, 6010, "6010 - ERRO: ", true, 1, true,
         [](FalhasEmissao& t, std::int64_t recno) {
             EXPECT_NE(t.linha(recno)["CFIRETNFC"].find("Rejeicao: CNPJ do emitente invalido"),
                       std::string::npos);
             // The log row holds the row's retorno after a "Status " prefix.
             EXPECT_EQ(t.valor("SELECT LEFT(CFIINFODE, 20) FROM ZVODECFI"), "Status 6010 - ERRO: ");
             // The control row stays in flight with the device's old key; the next run finds the
             // keys equal and sends its own sale without recovering anything.
             EXPECT_EQ(t.valor("SELECT CFISTACCE FROM ZVCCECFI"), "IN");
             const std::string antiga = t.valor("SELECT CFIUCHCCE FROM ZVCCECFI");
             EXPECT_EQ(antiga.find_first_not_of('0'), std::string::npos) << antiga;
             // Operation 2 is queued and issued; no "Finalizando SATCF-e" line means nothing was
             // recovered, and the first row is still ER.
             const auto outra = t.enfileirarVenda(t.umaVenda(), 2);
             EXPECT_TRUE(t.orvane->emitir(outra));
             EXPECT_EQ(t.orvane->tela.contar("Finalizando SATCF-e"), 0);
             EXPECT_EQ(t.linha(recno)["CFIPRCNFC"], "ER");
             t.conferirExatamenteUmaVez();
         }},
        {"codigo de ativacao errado",
         [](FalhasEmissao& t) { t.orvane->estado.config.CFISCACTR = "11111111"; }, kSerieSAT, 0,
         "0 - ERRO: ", true, 1, true, nullptr},
        {"biblioteca ausente",
         [](FalhasEmissao& t) { t.orvane->estado.config.CFISDLCTR = "/nao/existe/libsat.so"; },
         kSerieSAT, 0, "0 - ", true, -1, true,
         [](FalhasEmissao& t, std::int64_t recno) {
             // The retorno must carry more than the "0 - " prefix and must not fall back to "Erro
             // desconhecido".
             const std::string r = t.linha(recno)["CFIRETNFC"];
             EXPECT_GT(r.size(), 4u);
             EXPECT_EQ(r.find("Erro desconhecido"), std::string::npos) << r;
         }},
        {"banco falha antes do script de sucesso",
         [](FalhasEmissao& t) {
             // The hook is called at named points of the run; at "venda_script" it renames
             // ZVICFCFI, so the database work that follows fails on the missing table.
             teste::pontoDeParada = [&t](std::string_view p) {
                 if (p == "venda_script")
                     t.banco->executar("ALTER TABLE ZVICFCFI RENAME TO ZVICFCFI_FORA");
             };
         },
         kSerieSAT, 6000, "6000 - ", true, 1, true,
         [](FalhasEmissao& t, std::int64_t recno) {
             // The hook is a variable of namespace teste, so it is cleared here before later runs,
             // and the table gets its name back.
             teste::pontoDeParada = nullptr;
             t.banco->executar("ALTER TABLE ZVICFCFI_FORA RENAME TO ZVICFCFI");
             // maiusculas makes the check hold whatever case the database uses for the table name
             // in its message.
             EXPECT_NE(maiusculas(t.linha(recno)["CFIRETNFC"]).find("ZVICFCFI"), std::string::npos);
             // The next run, for another sale, records the coupon left behind, then its own.
             const auto outra = t.enfileirarVenda(t.umaVenda(), 2);
             EXPECT_TRUE(t.orvane->emitir(outra));
             auto r = t.linha(recno);
             EXPECT_EQ(r["CFIPRCNFC"], "CE");
             EXPECT_FALSE(r["CFIXMLNFC"].empty());
             // Exactly one ZVICFCFI row bears the first row's CFINCFNFC, so recording the
             // left-behind coupon did not insert its rows twice.
             EXPECT_EQ(t.valor("SELECT COUNT(*) FROM ZVICFCFI WHERE CFINCFICF = " + r["CFINCFNFC"]),
                       "1");
             EXPECT_EQ(t.linha(outra)["CFIPRCNFC"], "CE");
             t.conferirExatamenteUmaVez();
         }},
    };

    // Every case queues operation 1 with origin PED and the case's serie, and the run must return
    // false.
    cadaCaso(casos, [&](const auto& caso) {
        if (caso.preparar) caso.preparar(*this);
        const auto recno = enfileirarVenda(umaVenda(), 1, "PED", caso.serie);
        EXPECT_FALSE(orvane->emitir(recno));
        auto r = linha(recno);
        EXPECT_EQ(r["CFIPRCNFC"], "ER");
        // Failures that never reach the device, such as the blank or divergent serie, carry code
        // 0.
        EXPECT_EQ(r["CFISTANFC"], std::to_string(caso.codigo));
        const std::string retorno =
            caso.inicio ? r["CFIRETNFC"].substr(0, caso.retorno.size()) : r["CFIRETNFC"];
        EXPECT_EQ(retorno, caso.retorno) << r["CFIRETNFC"];
        if (caso.logErro >= 0) {
            EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVODECFI"), std::to_string(caso.logErro));
        }
        // "Inicializando SAT..." is shown once when the run reached the component and not at all
        // when it stopped before.
        EXPECT_EQ(orvane->tela.contar("Inicializando SAT..."), caso.inicializou ? 1 : 0);
        EXPECT_EQ(orvane->tela.cor("Erro: "), clRed);
        // Whatever the failure, the INI file is gone, the sending flag is off, the component is
        // not left initialised and nothing counts as issued.
        EXPECT_FALSE(fs::exists(orvane->arquivoIni()));
        EXPECT_FALSE(orvane->estado.lSAT_Enviando);
        EXPECT_FALSE(orvane->sat.Inicializado());
        EXPECT_EQ(orvane->estado.contadores.emitidos, 0);
        if (caso.depois) caso.depois(*this, recno);
    });
}

TEST_F(FalhasEmissao, TextoDeFalhaGuardadoComoEstaSemBarraDobrada) {
    const auto recno = enfileirarVenda(umaVenda(), 1);
    // gravarErro takes no recno, so the row must be positioned first for the error to land on it.
    ASSERT_TRUE(orvane->posicionar(recno, 0));
    gravarErro(orvane->amb, 0, "Erro na linha 1\r\nem C:\\dados\\venda d'agua çã");
    // The CR LF pair becomes one ';', the apostrophe and single backslashes stay as they are and
    // "çã" is stored as "ca"; the log row gets the same text after "Status ".
    const std::string esperado = "0 - Erro na linha 1;em C:\\dados\\venda d'agua ca";
    EXPECT_EQ(linha(recno)["CFIRETNFC"], esperado);
    EXPECT_EQ(valor("SELECT CFIINFODE FROM ZVODECFI"), "Status " + esperado);
}

TEST_F(FalhasEmissao, LinhaComCupomNuncaVoltaAEr) {
    const auto recno = enfileirarVenda(umaVenda(), 1);
    ASSERT_TRUE(orvane->emitir(recno));
    // The queue query still stands on the row as the tick saw it.
    gravarErro(orvane->amb, 0, "Erro tardio");
    // An error written after the coupon was issued leaves the row CE.
    EXPECT_EQ(linha(recno)["CFIPRCNFC"], "CE");
    enfileirarCancelamento(recno, "ANA", "teste");
    ASSERT_TRUE(orvane->cancelar(recno));
    // The same holds after cancelling: the row stays CC.
    gravarErro(orvane->amb, 0, "Erro tardio");
    EXPECT_EQ(linha(recno)["CFIPRCNFC"], "CC");
}

// A device busy with another program's command did nothing: after the component's bounded
// retries the row stays queued with the reason, and the next cycle issues it once.
TEST_F(FalhasEmissao, SatOcupadoDeixaAVendaNaFilaParaOProximoCiclo) {
    const auto recno = enfileirarVenda(umaVenda(), 1);
    // Keeps each wait on the busy device short, so the component's retries end quickly.
    orvane->sat.EsperaOcupadoMs = 200;
    // The busy state is set only for the venda command.
    falha("alvo", "venda");
    falha("ocupado", "1");
    EXPECT_FALSE(orvane->emitir(recno));
    auto l = linha(recno);
    // The row stays EN rather than ER, with status 6098 in CFISTANFC and at the head of CFIRETNFC.
    EXPECT_EQ(trim(l["CFIPRCNFC"]), "EN");
    EXPECT_EQ(l["CFISTANFC"], "6098");
    EXPECT_EQ(l["CFIRETNFC"].substr(0, 7), "6098 - ") << l["CFIRETNFC"];
    EXPECT_TRUE(emitidos().empty());

    // With the failures cleared the same recno is issued on the next call and ends CE, and only
    // once.
    limparFalhas();
    ASSERT_TRUE(orvane->emitir(recno));
    EXPECT_EQ(trim(linha(recno)["CFIPRCNFC"]), "CE");
    conferirExatamenteUmaVez();
}
