/*
 * Exercises the error-log path of the fiscal queue against a test database. A queue entry, built
 * in SetUp or read back from the queue query, goes through registrarStatusErro or
 * registrarLogErro. These insert a row into ZVODECFI and write progress lines to the screen log,
 * which the fixture inspects by text and colour. Each test starts from the same entry, so the INI
 * settings must be read before anything else runs.
 */
#include "fiscal/LogErro.h"

#include <gtest/gtest.h>

#include "BancoTeste.h"
#include "db/DataModule.h"

using namespace orv;
using namespace orv::teste;

namespace {

class LogErroBanco : public ::testing::Test, protected TBancoComDataModule {
protected:
    TDadosFila fila;

    void SetUp() override {
        // Every test stops here if the INI settings cannot be read.
        ASSERT_TRUE(dm.lerIniVD());
        fila.CFITIPFIS = "SAT";
        fila.CFISERFIS = "900001234";
        fila.CFIORIFIS = "PED";
        fila.CFIOPEFIS = 777;
        fila.CFINLJFIS = 3;
        fila.CFIDOCFIS = 0; // a sale not yet emitted
    }

    // Returns all ZVODECFI rows as one string, with columns joined by '|' and rows by ' / ' in
    // SR_RECNO order, so a single comparison covers the whole table.
    std::string fila_ode() {
        return banco.valor(
            "SELECT STRING_AGG(CONCAT_WS('|', CFINLJODE, CFITIPODE, CFISERODE, CFICODODE, "
            "CFIORIODE, CFIOPEODE, CFIPRCODE, CFIINFODE), ' / ' ORDER BY SR_RECNO) FROM ZVODECFI");
    }
};

} // namespace

TEST_F(LogErroBanco, RejeicaoDoSatViraLinhaDaFila) {
    // The apostrophe and the backslash must reach the row unchanged.
    const std::string T = "6010 - ERRO: Rejeicao: D'AVILA C:\\SAT invalido";
    EXPECT_TRUE(registrarStatusErro(dm, fila, T));
    // The stored text gains the 'Status ' prefix, the document code stays 0 from the entry, and
    // the process column holds EME.
    EXPECT_EQ(
        fila_ode(),
        "3|SAT|900001234|0|PED|777|EME|Status 6010 - ERRO: Rejeicao: D'AVILA C:\\SAT invalido");
    EXPECT_EQ(tela.cor("Status 6010 - ERRO"), clRed);
    EXPECT_EQ(tela.contar("Registrando LOG de erro..."), 1);
    EXPECT_EQ(tela.contar("Ok"), 1);
    // sqlLogErro doubles the apostrophe in the text it embeds.
    EXPECT_NE(sqlLogErro(fila, "D'AVILA").find("'D''AVILA'"), std::string::npos);

    // A coupon that was emitted carries its number.
    fila.CFIDOCFIS = 1234;
    EXPECT_TRUE(registrarLogErro(dm, fila, "Status 7000 - Falha ao gravar"));
    EXPECT_EQ(banco.valor("SELECT CFICODODE FROM ZVODECFI ORDER BY SR_RECNO DESC LIMIT 1"), "1234");
}

TEST_F(LogErroBanco, TextoSemMarcaNaoEntraNaFila) {
    // A text without the error marker is refused: no row is written, the status line stays black
    // and no log message is shown.
    EXPECT_FALSE(registrarStatusErro(dm, fila, "0 - duplicate key value violates constraint"));
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVODECFI"), "0");
    EXPECT_EQ(tela.cor("Status 0 - duplicate"), clBlack);
    EXPECT_EQ(tela.contar("Registrando LOG de erro..."), 0);
}

TEST_F(LogErroBanco, InsercaoQueFalhaSoVaiParaOLog) {
    // With the table gone the insert fails, so the database message, which names the table in
    // lower case, is shown in red and no Ok follows.
    banco.executar("DROP TABLE ZVODECFI");
    EXPECT_FALSE(registrarLogErro(dm, fila, "Status 0 - ERRO: teste"));
    EXPECT_EQ(tela.cor("zvodecfi"), clRed);
    EXPECT_EQ(tela.contar("Ok"), 0);
}

// The row's values come from the queue query as the polling loop opens it.
TEST_F(LogErroBanco, ValoresDaLinhaDaFila) {
    banco.executar("INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFICMDNFC, CFIORINFC, "
                   "CFIOPENFC, CFINLJNFC, CFINSENFC, CFIENVNFC, CFINCFNFC, CFIXMLNFC) VALUES "
                   "('SAT', 2, 'CN', '[Itens]', 'FCO', 50, 4, '900001234', 'S', 1234, '<CFe/>')");
    // The aliases rename the NFC columns to the FIS names that lerDadosFila reads from
    // qryProcessa.
    std::string sql =
        "SELECT CFICMDNFC AS CFICMDFIS, CFITIPNFC AS CFITIPFIS, CFIORINFC AS CFIORIFIS, CFIOPENFC "
        "AS CFIOPEFIS, CFINLJNFC AS CFINLJFIS, CFIXMLNFC AS CFIXMLFIS, CFIECFNFC AS CFIECFFIS, "
        "CFINCFNFC AS CFIDOCFIS, CFINSENFC AS CFISERFIS, CFIENVNFC AS CFIENVFIS, SR_RECNO FROM "
        "ZVNFCCFI ORDER BY SR_RECNO LIMIT 5";
    std::string erro;
    ASSERT_TRUE(dm.fisSqlSelect(dm.qryProcessa, sql, erro)) << erro;
    // Reads the current row of qryProcessa, which must be the row just inserted, identified by the
    // highest SR_RECNO.
    const TDadosFila f = lerDadosFila(dm);
    EXPECT_EQ(f.SR_RECNO, std::stoll(banco.valor("SELECT MAX(SR_RECNO) FROM ZVNFCCFI")));
    EXPECT_EQ(f.CFITIPFIS, "SAT");
    EXPECT_EQ(f.CFISERFIS, "900001234");
    EXPECT_EQ(f.CFIORIFIS, "FCO");
    EXPECT_EQ(f.CFIOPEFIS, 50);
    EXPECT_EQ(f.CFINLJFIS, 4);
    EXPECT_EQ(f.CFIECFFIS, 2);
    EXPECT_EQ(f.CFIDOCFIS, 1234);
    EXPECT_EQ(f.CFIENVFIS, "S");
    EXPECT_EQ(f.CFICMDFIS, "[Itens]");
    EXPECT_EQ(f.CFIXMLFIS, "<CFe/>");

    ASSERT_TRUE(registrarLogErro(dm, f, "Status 7001 - ERRO: cancelamento"));
    // The row takes store 4, coupon 1234, origin FCO and operation 50 from the entry that was read
    // back.
    EXPECT_EQ(fila_ode(), "4|SAT|900001234|1234|FCO|50|EME|Status 7001 - ERRO: cancelamento");
}
