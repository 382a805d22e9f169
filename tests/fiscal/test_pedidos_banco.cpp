// The order-table statements run against Vendara's schema: each scenario issues a coupon and
// then cancels it the way the pipelines put the blocks together, and the rows are read back.

#include "fiscal/AtualizacaoPedidos.h"

#include <gtest/gtest.h>

#include "BancoTeste.h"
#include "db/DataModule.h"

using namespace orv;
using namespace orv::teste;

namespace {

// The coupon date is written to the order columns, while the emission and cancellation times go to
// the history and notification rows.
const TDateTime kData = codificarData(2024, 3, 5);
const TDateTime kEmissao = codificarDataHora(2024, 3, 5, 10, 20, 30);
const TDateTime kCancelamento = codificarDataHora(2024, 3, 6, 8, 0, 5);
// Every text value carries an apostrophe, which must reach the rows as it is.
const std::string kSerie = "SAT'01";

class PedidosBanco : public ::testing::Test, protected TBancoComDataModule {
protected:
    TVDConfig config;

    void SetUp() override {
        ASSERT_TRUE(dm.lerIniVD());
        // Both flags are on, so delivery statements and replication notifications are built unless
        // a test overrides them.
        config.CFIURECTR = "S";
        config.CFICNXCTR = "S";
        // Order 777 is reserved with PED delivery entry 15, and 778 is on credit with only the
        // transfer entry 16. Orders 801 (entry 18) and 901 (no entry) are open, and 802 already
        // holds coupon 555 from ECF 3 with entry 17. FCO 50 links 801 and 802 with status Prazo
        // and 778 with Pago. LOT 60 links 901 as PED and 778 as FCO.
        banco.executar(R"(
            INSERT INTO ZVPEDCFI (CFICODPED, CFINLJPED, CFITPNPED, CFISTAPED, CFISTOPED, CFIPETPED)
            VALUES (777, 1, '', 'Reser', 'Orcam', 15),
                   (778, 1, '', 'Prazo', 'Reser', 0),
                   (801, 1, '', 'Aberto', '', 18),
                   (901, 1, '', 'Aberto', '', 0);
            INSERT INTO ZVPEDCFI (CFICODPED, CFINLJPED, CFITCFPED, CFINSEPED, CFIECFPED, CFINCFPED,
                                  CFIDTCPED, CFITPNPED, CFISTAPED, CFISTOPED)
            VALUES (802, 1, 'SAT', 'OUTRO', 3, 555, '2024-03-01', 'CF', 'Venda', 'Reser');
            UPDATE ZVPEDCFI SET CFIPETPED = 17 WHERE CFICODPED = 802;
            INSERT INTO ZVPETCFI (CFICODPET, CFIPEDPET, CFINLJPET, CFITIPPET, CFIECFPET, CFINCFPET)
            VALUES (15, 777, 1, 'PED', 0, 0), (16, 778, 1, 'TRF', 0, 0), (17, 802, 1, 'PED', 3, 555),
                   (18, 801, 1, 'PED', 0, 0);
            INSERT INTO ZVFCOCFI (CFICODFCO, CFINLJFCO, CFITPNFCO, CFISTAFCO, CFISTOFCO)
            VALUES (50, 1, 'NF', 'Aberto', '');
            INSERT INTO ZVIFCCFI (CFICODIFC, CFINLJIFC, CFIPEDIFC, CFILJFIFC, CFISTAIFC)
            VALUES (50, 1, 801, 0, 'Prazo'), (50, 1, 802, 0, 'Prazo'), (50, 1, 778, 0, 'Pago');
            INSERT INTO ZVLOTCFI (CFICODLOT, CFINLJLOT) VALUES (60, 1);
            INSERT INTO ZVITLCFI (CFILOTITL, CFINLJITL, CFIDOCITL, CFITIPITL)
            VALUES (60, 1, 901, 'PED'), (60, 1, 778, 'FCO');
        )");
    }

    // The columns of the rows that match, "|" between columns, "~" for null, rows by SR_RECNO.
    std::string linhas(const std::string& tabela, const std::string& colunas,
                       const std::string& condicao = "TRUE") {
        // Each comma-separated column is wrapped in COALESCE so that a null shows as '~' and keeps
        // its place, since CONCAT_WS would otherwise drop it. For 'A,B' the list becomes
        // COALESCE((A)::TEXT, '~'), COALESCE((B)::TEXT, '~'), and the loop ends once inicio passes
        // the end after the last column.
        std::string lista;
        std::size_t inicio = 0;
        while (inicio <= colunas.size()) {
            std::size_t fim = colunas.find(',', inicio);
            if (fim == std::string::npos) fim = colunas.size();
            if (!lista.empty()) lista += ", ";
            lista += "COALESCE((" + colunas.substr(inicio, fim - inicio) + ")::TEXT, '~')";
            inicio = fim + 1;
        }
        return banco.valor("SELECT STRING_AGG(CONCAT_WS('|', " + lista +
                           "), ' / ' ORDER BY "
                           "SR_RECNO) FROM " +
                           tabela + " WHERE " + condicao);
    }
    std::string pedido(int codigo) {
        return linhas("ZVPEDCFI",
                      "CFITCFPED,CFINSEPED,CFIECFPED,CFINCFPED,CFIDTCPED,CFITPNPED,CFISTAPED,"
                      "CFISTOPED",
                      "CFICODPED = " + std::to_string(codigo));
    }
    void executar(const std::string& script) {
        std::string erro;
        // On failure the database message and the full script are printed together.
        ASSERT_TRUE(dm.fisSqlUpdate(script, erro)) << erro << "\n" << script;
    }

    // The steps of the pipelines for a PED sale and for another origin.
    void emitirPedido(int pedido, int cupom, const TVDConfig& cfg) {
        std::string script;
        // Uses store 1 and ECF 2. The delivery code is looked up in the database, so it is 0 when
        // the order has no PED entry.
        sqlEmissaoPedido(script, cfg, pedido, 1, "", kSerie, kData, cupom, 2,
                         codigoPET(dm, pedido, 1), kEmissao);
        executar(script);
    }
    void cancelarPedido(int pedido, int cupom, const TVDConfig& cfg) {
        std::string script;
        sqlCancelamentoPedido(script, cfg, cupom, pedido, 1, codigoPET(dm, pedido, 1), "",
                              kCancelamento);
        executar(script);
    }
    void emitirOrigem(const char* origem, int operacao, int cupom) {
        std::string script, erro;
        sqlEmissaoOrigem(script, origem, operacao, "", kSerie, kData, cupom, 2, 1);
        // Linked orders are appended after the origin's own update and the origin's notification
        // comes last, which gives the ZVATUCFI order the FCO test expects.
        ASSERT_TRUE(sqlPedidosVinculados(dm, config, script, origem, false, kData, 2, cupom, kSerie,
                                         1, operacao, erro, kEmissao))
            << erro;
        registrarAtualizacao(script, config, origem, chaveAtualizacao(operacao, 1), kEmissao);
        executar(script);
    }
    void cancelarOrigem(const char* origem, int operacao, int cupom) {
        std::string script, erro;
        sqlCancelamentoOrigem(script, origem, operacao, "", 1);
        ASSERT_TRUE(sqlPedidosVinculados(dm, config, script, origem, true, kData, 2, cupom, kSerie,
                                         1, operacao, erro, kCancelamento))
            << erro;
        registrarAtualizacao(script, config, origem, chaveAtualizacao(operacao, 1), kCancelamento);
        executar(script);
    }
};

} // namespace

TEST_F(PedidosBanco, PedidoComEntrega) {
    // Entry 15 is the order's PED delivery entry.
    EXPECT_EQ(codigoPET(dm, 777, 1), 15);
    emitirPedido(777, 1234, config);
    // The apostrophe in the series is kept, status Reser becomes Venda and the old status moves to
    // CFISTOPED.
    EXPECT_EQ(pedido(777), "SAT|SAT'01|2|1234|2024-03-05|CF|Venda|Reser");
    EXPECT_EQ(linhas("ZVPETCFI", "CFICODPET,CFIECFPET,CFINCFPET", "CFIPEDPET = 777"), "15|2|1234");

    // Vendara issues an invoice for the order too; the cancellation takes only the coupon out.
    banco.executar("UPDATE ZVPEDCFI SET CFITPNPED = 'NFCF' WHERE CFICODPED = 777");
    // Cancellation removes only CF from NFCF, clears the coupon columns and the date, and swaps
    // Venda back to Reser while keeping Venda as the previous status.
    cancelarPedido(777, 1234, config);
    EXPECT_EQ(pedido(777), "||0|0|~|NF|Reser|Venda");
    EXPECT_EQ(linhas("ZVPETCFI", "CFICODPET,CFIECFPET,CFINCFPET", "CFIPEDPET = 777"), "15|0|0");

    // History codes start at 0 and grow per delivery entry and store, and each row takes the date
    // and time of its own step.
    EXPECT_EQ(
        linhas("ZVMPECFI", "CFICODMPE,CFICPLMPE,CFIPETMPE,CFINLJMPE,CFISTAMPE,CFIDATMPE,CFIHORMPE"),
        "0|Emissaao do cupom fiscal 1234|15|1||2024-03-05|10:20:30 / "
        "1|Cancelamento do cupom fiscal 0|15|1||2024-03-06|08:00:05");
    // CFIRELATU holds '777|1', so the key shows as two fields here; the sequence grows across the
    // whole table.
    EXPECT_EQ(linhas("ZVATUCFI", "CFIARQATU,CFIRELATU,CFIDATATU,CFISEQATU,CFIAUXATU,CFIOPEATU"),
              "PED|777|1|2024-03-05|1|SAT|U / PED|777|1|2024-03-06|2|SAT|U");
}

TEST_F(PedidosBanco, PedidoAPrazoSemReplicacao) {
    // With replication off, no notifications are written.
    TVDConfig semReplicacao = config;
    semReplicacao.CFICNXCTR = "N";
    // Its only delivery entry is a transfer, which does not count.
    EXPECT_EQ(codigoPET(dm, 778, 1), 0);
    // Status Prazo is kept on emission and CFISTOPED stays Reser.
    emitirPedido(778, 1240, semReplicacao);
    EXPECT_EQ(pedido(778), "SAT|SAT'01|2|1240|2024-03-05|CF|Prazo|Reser");
    cancelarPedido(778, 1240, semReplicacao);
    // Without Venda nothing swaps back, and CFITPNPED goes from CF back to empty.
    EXPECT_EQ(pedido(778), "||0|0|~||Prazo|Reser");
    // The transfer entry is never stamped, because only PED entries are updated.
    EXPECT_EQ(linhas("ZVPETCFI", "CFIECFPET,CFINCFPET", "CFIPEDPET = 778"), "0|0");
    // There is no history without a delivery code and no notification without replication.
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVMPECFI"), "0");
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVATUCFI"), "0");
}

TEST_F(PedidosBanco, DocumentoFcoComPedidosVinculados) {
    // Emission stamps the FCO row and marks it CupCF, keeping Aberto as the previous status.
    emitirOrigem("FCO", 50, 1235);
    EXPECT_EQ(linhas("ZVFCOCFI",
                     "CFITCFFCO,CFINSEFCO,CFIECFFCO,CFINCFFCO,CFIDCFFCO,CFITPNFCO,CFISTAFCO,"
                     "CFISTOFCO"),
              "SAT|SAT'01|2|1235|2024-03-05|CF|CupCF|Aberto");
    // Only the linked order without a coupon is stamped; the link of another status is ignored.
    EXPECT_EQ(pedido(801), "SAT|SAT'01|2|1235|2024-03-05|CF|Venda|Reser");
    // Order 802 already has coupon 555 and keeps it, while 778 is linked with status Pago and is
    // skipped.
    EXPECT_EQ(pedido(802), "SAT|OUTRO|3|555|2024-03-01|CF|Venda|Reser");
    EXPECT_EQ(pedido(778), "||0|0|~||Prazo|Reser");
    // The order that keeps its other coupon keeps its delivery entry too.
    EXPECT_EQ(linhas("ZVPETCFI", "CFICODPET,CFIECFPET,CFINCFPET", "CFICODPET IN (17, 18)"),
              "17|3|555 / 18|2|1235");

    // Cancelling turns CupCF into Cupom and clears only order 801, so 802 and its entry 17 keep
    // coupon 555.
    cancelarOrigem("FCO", 50, 1235);
    EXPECT_EQ(linhas("ZVFCOCFI",
                     "CFITCFFCO,CFINSEFCO,CFIECFFCO,CFINCFFCO,CFIDCFFCO,CFITPNFCO,CFISTAFCO,"
                     "CFISTOFCO"),
              "||0|0|~||Cupom|CupCF");
    EXPECT_EQ(pedido(801), "||0|0|~||Reser|Venda");
    EXPECT_EQ(pedido(802), "SAT|OUTRO|3|555|2024-03-01|CF|Venda|Reser");
    EXPECT_EQ(linhas("ZVPETCFI", "CFICODPET,CFIECFPET,CFINCFPET", "CFICODPET IN (17, 18)"),
              "17|3|555 / 18|0|0");
    // History rows exist only for entry 18, because 801 is the single stamped order with a
    // delivery entry.
    EXPECT_EQ(linhas("ZVMPECFI", "CFICODMPE,CFICPLMPE,CFIPETMPE"),
              "0|Emissaao do cupom fiscal 1235|18 / 1|Cancelamento do cupom fiscal 0|18");

    // One notification per record actually changed.
    EXPECT_EQ(linhas("ZVATUCFI", "CFIARQATU,CFIRELATU,CFISEQATU"),
              "PED|801|1|1 / FCO|50|1|2 / PED|801|1|3 / FCO|50|1|4");
}

TEST_F(PedidosBanco, DocumentoLotSoCarimbaOCupom) {
    // LOT stamps only its coupon columns, with no type or status.
    emitirOrigem("LOT", 60, 1236);
    EXPECT_EQ(linhas("ZVLOTCFI", "CFITCFLOT,CFINSELOT,CFIECFLOT,CFINCFLOT,CFIDCFLOT"),
              "SAT|SAT'01|2|1236|2024-03-05");
    // Order 901, linked as PED, is stamped and becomes Venda even without a delivery entry.
    EXPECT_EQ(pedido(901), "SAT|SAT'01|2|1236|2024-03-05|CF|Venda|Reser");
    EXPECT_EQ(pedido(778), "||0|0|~||Prazo|Reser"); // linked as FCO, not as an order

    cancelarOrigem("LOT", 60, 1236);
    EXPECT_EQ(linhas("ZVLOTCFI", "CFITCFLOT,CFINSELOT,CFIECFLOT,CFINCFLOT,CFIDCFLOT"), "||0|0|~");
    EXPECT_EQ(pedido(901), "||0|0|~||Reser|Venda");
}

TEST_F(PedidosBanco, FalhasDeLeitura) {
    // Dropping both tables makes the linked-order read and the delivery lookup fail.
    banco.executar("DROP TABLE ZVIFCCFI; DROP TABLE ZVPETCFI");
    // The script is pre-filled so the test can show that a failed read appends nothing.
    std::string script = "X;", erro;
    EXPECT_FALSE(sqlPedidosVinculados(dm, config, script, "FCO", false, kData, 2, 1, kSerie, 1, 50,
                                      erro, kEmissao));
    EXPECT_NE(erro.find("zvifccfi"), std::string::npos) << erro;
    EXPECT_EQ(script, "X;");
    // The delivery code never fails: the database message is logged in red and 0 comes back.
    tela.registro.clear();
    EXPECT_EQ(codigoPET(dm, 777, 1), 0);
    EXPECT_EQ(tela.cor("zvpetcfi"), clRed);
}
