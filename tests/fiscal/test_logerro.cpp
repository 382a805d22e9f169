#include "fiscal/LogErro.h"

#include <gtest/gtest.h>

#include "BancoTeste.h"
#include "db/DataModule.h"

using namespace orv;
using namespace orv::teste;

namespace {

class LogErroBanco : public ::testing::Test {
protected:
    TBancoTeste banco;
    TPastaTemp pasta;
    TLogMemoria tela;
    TSatLog log{pasta.caminho(), &tela};
    TOrvane_DataModule dm{log, pasta.caminho()};
    TDadosFila fila;

    void SetUp() override {
        escreverIniVD(pasta, banco.nome());
        ASSERT_TRUE(dm.lerIniVD());
        fila.CFITIPFIS = "SAT";
        fila.CFISERFIS = "900001234";
        fila.CFIORIFIS = "PED";
        fila.CFIOPEFIS = 777;
        fila.CFINLJFIS = 3;
        fila.CFIDOCFIS = 0; // a sale not yet emitted
    }

    std::string fila_ode() {
        return banco.valor(
            "SELECT STRING_AGG(CONCAT_WS('|', CFINLJODE, CFITIPODE, CFISERODE, CFICODODE, "
            "CFIORIODE, CFIOPEODE, CFIPRCODE, CFIINFODE), ' / ' ORDER BY SR_RECNO) FROM ZVODECFI");
    }
};

} // namespace

TEST_F(LogErroBanco, RejeicaoDoSatViraLinhaDaFila) {
    const std::string T = "6010 - ERRO: Rejeicao: D'AVILA C:\\SAT invalido";
    EXPECT_TRUE(registrarStatusErro(dm, fila, T));
    EXPECT_EQ(
        fila_ode(),
        "3|SAT|900001234|0|PED|777|EME|Status 6010 - ERRO: Rejeicao: D'AVILA C:\\SAT invalido");
    EXPECT_EQ(tela.cor("Status 6010 - ERRO"), clRed);
    EXPECT_EQ(tela.contar("Registrando LOG de erro..."), 1);
    EXPECT_EQ(tela.contar("Ok"), 1);
    EXPECT_NE(sqlLogErro(fila, "D'AVILA").find("'D''AVILA'"), std::string::npos);

    // A coupon that was emitted carries its number.
    fila.CFIDOCFIS = 1234;
    EXPECT_TRUE(registrarLogErro(dm, fila, "Status 7000 - Falha ao gravar"));
    EXPECT_EQ(banco.valor("SELECT CFICODODE FROM ZVODECFI ORDER BY SR_RECNO DESC LIMIT 1"), "1234");
}

TEST_F(LogErroBanco, TextoSemMarcaNaoEntraNaFila) {
    EXPECT_FALSE(registrarStatusErro(dm, fila, "0 - duplicate key value violates constraint"));
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVODECFI"), "0");
    EXPECT_EQ(tela.cor("Status 0 - duplicate"), clBlack);
    EXPECT_EQ(tela.contar("Registrando LOG de erro..."), 0);
}

TEST_F(LogErroBanco, InsercaoQueFalhaSoVaiParaOLog) {
    banco.executar("DROP TABLE ZVODECFI");
    EXPECT_FALSE(registrarLogErro(dm, fila, "Status 0 - ERRO: teste"));
    EXPECT_EQ(tela.cor("zvodecfi"), clRed);
    EXPECT_EQ(tela.contar("Ok"), 0);
}
