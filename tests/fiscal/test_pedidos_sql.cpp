/*
 * Checks the exact SQL text built by the order and origin statement builders, without a database.
 * Each builder appends semicolon-terminated statements to the script it receives. The
 * configuration flags and the delivery code decide which extra statements follow the main update.
 * Dates appear as 'YYYY/MM/DD', times as 'HH:MM:SS', and apostrophes in text values are doubled.
 */
#include "fiscal/AtualizacaoPedidos.h"

#include <gtest/gtest.h>

#include "support/Texto.h"

using namespace orv;

namespace {

// Builds a configuration with only the delivery flag and the replication flag set.
TVDConfig configuracao(const char* ure, const char* cnx) {
    TVDConfig c;
    c.CFIURECTR = ure;
    c.CFICNXCTR = cnx;
    return c;
}

const TDateTime kData = codificarData(2024, 3, 5);
const TDateTime kAgora = codificarDataHora(2024, 3, 6, 9, 8, 7);

} // namespace

TEST(AtualizacaoPedidos, ExemploDeEmissaoDePedido) {
    std::string script;
    // With delivery code 0 and replication off, only the order update is produced. Its CASE keeps
    // the status of orders starting with 'Pra' or 'Dev' and otherwise sets Venda, with Reser as
    // the previous status.
    sqlEmissaoPedido(script, configuracao("S", "N"), 777, 1, "", "900001234", kData, 1234, 2, 0,
                     kAgora);
    EXPECT_EQ(script,
              "UPDATE ZVPEDCFI SET CFITCFPED = 'SAT', CFINSEPED = '900001234', CFIECFPED = 2, "
              "CFINCFPED = 1234, CFIDTCPED = '2024/03/05', CFITPNPED = 'CF', CFISTOPED = ( CASE "
              "WHEN NOT SUBSTR( CFISTAPED, 1, 3 ) IN ( 'Pra','Dev' ) THEN 'Reser' ELSE CFISTOPED "
              "END ), CFISTAPED = ( CASE WHEN NOT SUBSTR( CFISTAPED, 1, 3 ) IN ( 'Pra','Dev' ) "
              "THEN 'Venda' ELSE CFISTAPED END ) WHERE CFICODPED = 777 AND CFINLJPED = 1;");
}

TEST(AtualizacaoPedidos, EntregaHistoricoENotificacao) {
    std::string emissao;
    sqlEmissaoPedido(emissao, configuracao("S", "S"), 777, 1, "  ", "900001234", kData, 1234, 2, 15,
                     kAgora);
    // Skips the order update, already checked above, and keeps the delivery, history and
    // notification statements.
    const std::string depoisDoPedido = emissao.substr(emissao.find(';') + 1);
    // The history code is the next one for entry 15 in store 1, or 0 when there is none, and the
    // notification sequence is the table-wide maximum plus one with '777|1' as the record key.
    // Both use the time passed in, not the coupon date.
    EXPECT_EQ(depoisDoPedido,
              "UPDATE ZVPETCFI SET CFIECFPET = 2, CFINCFPET = 1234 WHERE CFIPEDPET = 777 AND "
              "CFINLJPET = 1 AND CFITIPPET = 'PED';INSERT INTO ZVMPECFI ( CFICODMPE, CFICPLMPE, "
              "CFIPETMPE, CFINLJMPE, CFISTAMPE, CFIDATMPE, CFIHORMPE ) VALUES ( COALESCE( ( SELECT "
              "MAX(CFICODMPE) + 1 FROM ZVMPECFI WHERE CFIPETMPE = 15 AND CFINLJMPE = 1 ), 0 ), "
              "'Emissaao do cupom fiscal 1234', 15, 1, '', '2024/03/06', '09:08:07' );INSERT INTO "
              "ZVATUCFI ( CFIARQATU, CFIRELATU, CFIDATATU, CFISEQATU, CFIAUXATU, CFIOPEATU ) "
              "VALUES ( 'PED', '777|1', '2024/03/06', COALESCE( ( SELECT MAX(CFISEQATU) FROM "
              "ZVATUCFI ), 0 ) + 1, 'SAT', 'U' );");

    std::string cancelamento;
    // Turning replication off drops the notification but keeps the delivery reset and the history
    // row.
    sqlCancelamentoPedido(cancelamento, configuracao("S", "N"), 1234, 777, 1, 15, "", kAgora);
    EXPECT_EQ(cancelamento,
              "UPDATE ZVPEDCFI SET CFITCFPED = '', CFINSEPED = '', CFINCFPED = 0, CFIECFPED = 0, "
              "CFIDTCPED = NULL, CFITPNPED = REPLACE( CFITPNPED, 'CF', '' ), CFISTOPED = ( CASE "
              "WHEN CFISTAPED = 'Venda' THEN 'Venda' ELSE CFISTOPED END ), CFISTAPED = ( CASE "
              "WHEN CFISTAPED = 'Venda' THEN 'Reser' ELSE CFISTAPED END ) WHERE CFICODPED = 777 "
              "AND CFINLJPED = 1;UPDATE ZVPETCFI SET CFIECFPET = 0,CFINCFPET = 0 WHERE CFIPEDPET = "
              "777 AND CFINLJPET = 1 AND CFITIPPET = 'PED';INSERT INTO ZVMPECFI ( CFICODMPE, "
              "CFICPLMPE, CFIPETMPE, CFINLJMPE, CFISTAMPE, CFIDATMPE, CFIHORMPE ) VALUES ( "
              "COALESCE( ( SELECT MAX(CFICODMPE) + 1 FROM ZVMPECFI WHERE CFIPETMPE = 15 AND "
              "CFINLJMPE = 1 ), 0 ), 'Cancelamento do cupom fiscal 0', 15, 1, '', '2024/03/06', "
              "'09:08:07' );");

    // No delivery setting, no delivery code, or no replication: those statements are left out.
    for (const auto& [ure, pet, cnx] : {std::tuple{"N", 15, "M"}, std::tuple{"S", 0, "N"}}) {
        // Both builders append to the same script, so the three checks cover emission and
        // cancellation at once.
        std::string s;
        sqlEmissaoPedido(s, configuracao(ure, cnx), 777, 1, "", "1", kData, 1, 2, pet, kAgora);
        sqlCancelamentoPedido(s, configuracao(ure, cnx), 1, 777, 1, pet, "", kAgora);
        EXPECT_EQ(s.find("ZVPETCFI"), std::string::npos);
        EXPECT_EQ(s.find("ZVMPECFI"), std::string::npos);
        EXPECT_EQ(s.find("ZVATUCFI"), std::string::npos);
    }
}

TEST(AtualizacaoPedidos, ColunasEOrigens) {
    // Column names are CFI plus the field plus the origin, except the coupon date, which PED names
    // DTC and the other origins name DCF.
    EXPECT_EQ(colunaOrigem("PED", "DTC"), "CFIDTCPED");
    EXPECT_EQ(colunaOrigem("FCO", "DTC"), "CFIDCFFCO");
    EXPECT_EQ(colunaOrigem("LOT", "STA"), "CFISTALOT");

    const struct {
        const char* origem;
        const char* emissao; // "" when no statement is built
        const char* cancelamento;
    } casos[] = {
        {"FCO",
         "UPDATE ZVFCOCFI SET CFITCFFCO = 'SAT', CFINSEFCO = 'A''B', CFIECFFCO = 2, CFINCFFCO = "
         "9, CFIDCFFCO = '2024/03/05', CFITPNFCO = 'CF', CFISTOFCO = CFISTAFCO, CFISTAFCO = "
         "'CupCF' WHERE CFICODFCO = 50 AND CFINLJFCO = 1 AND CFINCFFCO = 0;",
         "UPDATE ZVFCOCFI SET CFITCFFCO = '', CFINSEFCO = '', CFINCFFCO = 0, CFIECFFCO = 0, "
         "CFIDCFFCO = NULL, CFITPNFCO = REPLACE( CFITPNFCO, 'CF', '' ), CFISTOFCO = ( CASE WHEN "
         "CFISTAFCO = 'CupCF' THEN 'CupCF' ELSE CFISTOFCO END ), CFISTAFCO = ( CASE WHEN "
         "CFISTAFCO = 'CupCF' THEN 'Cupom' ELSE CFISTAFCO END ) WHERE CFICODFCO = 50 AND "
         "CFINLJFCO = 1 AND CFINCFFCO = 0;"},
        {"LOT",
         "UPDATE ZVLOTCFI SET CFITCFLOT = 'SAT', CFINSELOT = 'A''B', CFIECFLOT = 2, CFINCFLOT = "
         "9, CFIDCFLOT = '2024/03/05' WHERE CFICODLOT = 50 AND CFINLJLOT = 1 AND CFINCFLOT = 0;",
         "UPDATE ZVLOTCFI SET CFITCFLOT = '', CFINSELOT = '', CFINCFLOT = 0, CFIECFLOT = 0, "
         "CFIDCFLOT = NULL WHERE CFICODLOT = 50 AND CFINLJLOT = 1 AND CFINCFLOT = 0;"},
        // An origin without known status columns gets the coupon columns only.
        {"TRC",
         "UPDATE ZVTRCCFI SET CFITCFTRC = 'SAT', CFINSETRC = 'A''B', CFIECFTRC = 2, CFINCFTRC = "
         "9, CFIDCFTRC = '2024/03/05' WHERE CFICODTRC = 50 AND CFINLJTRC = 1 AND CFINCFTRC = 0;",
         "UPDATE ZVTRCCFI SET CFITCFTRC = '', CFINSETRC = '', CFINCFTRC = 0, CFIECFTRC = 0, "
         "CFIDCFTRC = NULL WHERE CFICODTRC = 50 AND CFINLJTRC = 1 AND CFINCFTRC = 0;"},
        // Nothing that cannot name a table reaches the script.
        {"", "", ""},
        {"P'D", "", ""},
        {"PEDX", "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.origem);
        // The caller's condition is ANDed onto the key filter unchanged.
        const std::string condicao = colunaOrigem(c.origem, "NCF") + " = 0";
        // The pre-filled scripts show that the builders append, and that a rejected origin leaves
        // the scripts as they were.
        std::string emissao = "X;", cancelamento = "Y;";
        // The series A'B must come out as 'A''B'.
        sqlEmissaoOrigem(emissao, c.origem, 50, condicao, "A'B", kData, 9, 2, 1);
        sqlCancelamentoOrigem(cancelamento, c.origem, 50, condicao, 1);
        EXPECT_EQ(emissao, std::string("X;") + c.emissao);
        EXPECT_EQ(cancelamento, std::string("Y;") + c.cancelamento);
    }
}
