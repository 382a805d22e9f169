// The log box under the real satlog: colours read back from the box, the 1000-line rule
// counting the lines inside a message, and the box's answers to the window.

#include "gui/MemLog.h"
#include "support/Log.h"

#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orv {
namespace {

class MemLogTeste : public ::testing::Test {
protected:
    QTemporaryDir pasta;
    TMemLog box;
    TSatLog log{pasta.path().toStdString() + "/", &box};
    int piscadas = 0;
    std::vector<std::string> mensagens;

    void SetUp() override {
        box.aoPiscar = [this] { ++piscadas; };
        box.aoMostrarMensagem = [this](const std::string& m) { mensagens.push_back(m); };
    }
};

TEST_F(MemLogTeste, CadaLinhaTemACorDaRegra) {
    struct Caso {
        const char* msg;
        TColor pedida;
        TColor vista;
    } casos[] = {
        {"Erro: banco fora do ar", clBlack, clRed},
        {"Erro: mesmo pedida em azul", clBlue, clRed},
        {"erro: minúsculo fica como pedido", clBlack, clBlack},
        {"Banco de dados conectado.", clGreen, clGreen},
        {"Orvane Ativado.", clBlue, clBlue},
        {"Cupom 000123 emitido", clBlack, clBlack},
    };
    for (const Caso& c : casos)
        log.satlog(c.msg, c.pedida);
    ASSERT_EQ(box.linhas(), std::size(casos));
    for (int i = 0; i < static_cast<int>(std::size(casos)); ++i) {
        SCOPED_TRACE(casos[i].msg);
        EXPECT_TRUE(box.textoLinha(i).endsWith(QString::fromUtf8(casos[i].msg)));
        EXPECT_EQ(box.corLinha(i), casos[i].vista);
    }
    // Only the red lines start the blinking.
    EXPECT_EQ(piscadas, 2);
}

TEST_F(MemLogTeste, MaisDeMilLinhasLimpamACaixaAntesDaProxima) {
    for (int i = 0; i < 1001; ++i)
        log.satlog("linha " + std::to_string(i));
    ASSERT_EQ(box.linhas(), 1001);
    log.satlog("a seguinte");
    ASSERT_EQ(box.linhas(), 1);
    EXPECT_TRUE(box.textoLinha(0).endsWith(QStringLiteral("a seguinte")));
}

TEST_F(MemLogTeste, CadaQuebraDeLinhaComecaUmaLinha) {
    // CR LF, LF and a lone CR, as the device's and the database's messages break their lines;
    // two breaks in a row leave an empty line.
    log.satlog("Numero de série da configuração é\r diferente da retornada pelo equipamento!\r\r"
               "Equipamento : 1\rConfiguração: 2\r\nfim\núltima",
               clRed);
    const QString esperadas[] = {
        QStringLiteral(" diferente da retornada pelo equipamento!"), {},
        QStringLiteral("Equipamento : 1"), QStringLiteral("Configuração: 2"), QStringLiteral("fim"),
        QStringLiteral("última")};
    ASSERT_EQ(box.linhas(), 1 + static_cast<int>(std::size(esperadas)));
    EXPECT_TRUE(box.textoLinha(0).endsWith(QStringLiteral(" - Numero de série da configuração é")));
    for (int i = 0; i < static_cast<int>(std::size(esperadas)); ++i) {
        EXPECT_EQ(box.textoLinha(i + 1), esperadas[i]) << i + 1;
        if (!esperadas[i].isEmpty()) {
            EXPECT_EQ(box.corLinha(i + 1), clRed) << i + 1;
        }
    }
}

TEST_F(MemLogTeste, QuebrasDeLinhaContamComoLinhas) {
    // 334 messages of three lines are 1002 lines: the next message clears the box.
    for (int i = 0; i < 334; ++i)
        log.satlog("um\rdois\r\ntrês");
    EXPECT_EQ(box.linhas(), 1002);
    EXPECT_EQ(box.textoLinha(1001), QStringLiteral("três"));
    log.satlog("Erro: depois da limpeza\nsegunda linha");
    ASSERT_EQ(box.linhas(), 2);
    EXPECT_EQ(box.corLinha(1), clRed);
}

TEST_F(MemLogTeste, RolaAteAUltimaLinhaEMostraAMensagem) {
    box.resize(300, 120);
    box.show();
    for (int i = 0; i < 200; ++i)
        log.satlog("linha " + std::to_string(i));
    log.satlog("Erro: veja já", clBlack, true);
    auto* barra = box.verticalScrollBar();
    EXPECT_GT(barra->maximum(), 0);
    EXPECT_EQ(barra->value(), barra->maximum());
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0], "Erro: veja já"); // without the time stamp
    EXPECT_TRUE(box.isReadOnly());
}

TEST_F(MemLogTeste, SoArquivoNaoTocaACaixa) {
    log.satlog("Erro: só no arquivo", clBlack, false, false);
    log.satlog("   ");
    EXPECT_EQ(box.linhas(), 0);
    EXPECT_EQ(piscadas, 0);
}

} // namespace
} // namespace orv
