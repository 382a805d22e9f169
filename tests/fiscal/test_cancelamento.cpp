// A cancellation the device refuses leaves the row in ER with the device's code; the coupon stays.

#include "CenarioFiscal.h"
#include "fiscal/Voo.h"

#include "fiscal/Emissao.h"
#include "fiscal/Etapas.h"

using namespace orv;
using namespace orv::teste;

namespace {
class Cancelamento : public CenarioFiscal {};
} // namespace

TEST_F(Cancelamento, RecusaDoSATDeixaErComOCodigo) {
    const auto recno = enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}), 1);
    ASSERT_TRUE(orvane->emitir(recno));
    enfileirarCancelamento(recno, "", "");
    // Set only after emitir succeeded, so the sale is authorised and only the cancellation is
    // refused.
    falha("rejeitar_cancelamentos", "1");
    falha("rejeitar_codigo", "1412");
    EXPECT_FALSE(orvane->cancelar(recno));
    auto r = linha(recno);
    EXPECT_EQ(r["CFIPRCNFC"], "ER");
    EXPECT_EQ(r["CFISTANFC"], "7007");
    // "7007 - ERRO: " is 4 + 3 + 5 + 1 = 13 characters, so the substring covers exactly that
    // prefix.
    EXPECT_EQ(r["CFIRETNFC"].substr(0, 13), "7007 - ERRO: ") << r["CFIRETNFC"];
    EXPECT_TRUE(r["CFIDTCNFC"].empty());
    // A refused cancellation writes no ZVMTCCFI row and exactly one ZVODECFI row.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVMTCCFI"), "0");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVODECFI"), "1");
    EXPECT_EQ(orvane->estado.contadores.cancelados, 0);
    EXPECT_FALSE(orvane->estado.lSAT_Enviando);
}

TEST_F(Cancelamento, SemUsuarioNemJustificativaGuardaTextosVazios) {
    const auto recno = enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}), 1, "FCO");
    banco->executar("INSERT INTO ZVFCOCFI ( CFICODFCO, CFINLJFCO, CFISTAFCO ) VALUES "
                    "( 1, 1, 'Cupom' )");
    ASSERT_TRUE(orvane->emitir(recno));
    EXPECT_EQ(valor("SELECT CFISTAFCO FROM ZVFCOCFI"), "CupCF");
    // Re-queues the row as CN with an empty CFICMDNFC, bypassing enfileirarCancelamento, so no
    // user or justification is given.
    banco->executar("UPDATE ZVNFCCFI SET CFIPRCNFC = 'CN', CFICMDNFC = '' WHERE SR_RECNO = " +
                    std::to_string(recno));
    ASSERT_TRUE(orvane->cancelar(recno)) << linha(recno)["CFIRETNFC"];
    EXPECT_EQ(valor("SELECT CFIDESMTC || '|' || CFIUSUMTC FROM ZVMTCCFI"), "|");
    // Cancelling reverts the CupCF set by emission: the status goes back to Cupom and CFINCFFCO to
    // 0.
    EXPECT_EQ(valor("SELECT CFISTAFCO || '|' || CFINCFFCO FROM ZVFCOCFI"), "Cupom|0");
}

TEST_F(Cancelamento, ScriptQueFalhaDeixaNaFilaEAProximaExecucaoRegistraCC) {
    const auto recno = enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}), 1);
    ASSERT_TRUE(orvane->emitir(recno));
    enfileirarCancelamento(recno, "ANA", "desistiu");
    // Renaming ZVMTCCFI at this stop point makes the database step fail after the device has
    // already cancelled.
    teste::pontoDeParada = [this](std::string_view p) {
        if (p == "cancelamento_script")
            banco->executar("ALTER TABLE ZVMTCCFI RENAME TO ZVMTCCFI_FORA");
    };
    EXPECT_FALSE(orvane->cancelar(recno));
    teste::pontoDeParada = nullptr;
    banco->executar("ALTER TABLE ZVMTCCFI_FORA RENAME TO ZVMTCCFI");
    auto r = linha(recno);
    // The device cancelled: the row stays queued, with the reason, for the next run.
    EXPECT_EQ(r["CFIPRCNFC"], "CN");
    EXPECT_EQ(r["CFISTANFC"], "7000");
    EXPECT_EQ(r["CFIRETNFC"].substr(0, 7), "7000 - ");
    // Tried again only after a pause, and then recorded from the device's answer.
    EXPECT_FALSE(orvane->cancelar(recno));
    liberarNovaTentativa(orvane->amb, recno);
    EXPECT_TRUE(orvane->cancelar(recno));
    r = linha(recno);
    EXPECT_EQ(r["CFIPRCNFC"], "CC");
    // One send and one emitted cancellation over both runs: the second run records without asking
    // the device again.
    EXPECT_EQ(orvane->tela.contar("Enviando cancelamento"), 1);
    int cancelamentos = 0;
    for (const auto& l : emitidos())
        cancelamentos += l.rfind("cancelamento", 0) == 0;
    EXPECT_EQ(cancelamentos, 1);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVMTCCFI"), "1");
}
