// The window running the real shell against a real database and the SAT emulator: the operator
// activates, a queued sale becomes a coupon, the counters show it, the operator deactivates; a
// refusal read from the database shows its message box.

#include "Janela.h"

#include "BancoTeste.h"
#include "app/OperacoesFiscais.h"
#include "db/SqlTexto.h"
#include "gui/MemLog.h"
#include "support/Substituicoes.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace orv::teste {
namespace {

// Serial shared by the SAT row seeded in semear and every queued sale's CFINSENFC, so both refer
// to one device.
const std::string kSerie = "900004019";

// Vendara's settings and the SAT row of emitter 1, pointing at the emulator.
void semear(TBancoTeste& banco) {
    // The shop name is stored already passed through codificarTexto with kCodificar.
    const std::string nome = codificarTexto("MERCADO BOA VISTA LTDA", kCodificar);
    // Both tables are emptied first so seeding gives the same rows on a reused database.
    banco.executar("DELETE FROM ZVCFGCFI; DELETE FROM ZVEDFCFI;");
    banco.executar("INSERT INTO ZVCFGCFI (CFICMPCFG, CFIVALCFG, CFIVA1CFG, CFIVA2CFG) VALUES "
                   "('CFINLJCFG', '1', '', ''), ('CFIRIFCFG', '4', '', ''), "
                   "('CFISERCFG', '4711', '', ''), ('CFIVERCFG', '3.12', '', '4.01'), "
                   "('CFIRLSCFG', '168', '', '7'), ('CFIVEXCFG', '55', '', '130'), "
                   "('CFINOMCFG', '" +
                   nome +
                   "', '', ''), ('CFICNXCFG', 'S', '', ''), "
                   "('CFIFANCFG', 'BOA VISTA', '', '')");
    // SAT row for emitter 1. Its library column holds the emulator's path, quoted by sqlTexto.
    banco.executar(
        "INSERT INTO ZVEDFCFI (CFITIPEDF, CFICODEDF, CFIMODEDF, CFISEREDF, CFIDLLEDF, CFICNCEDF, "
        "CFIIECEDF, CFIIMCEDF, CFIAMBEDF, CFICNSEDF, CFIASSEDF, CFICATEDF, CFIPGCEDF, CFIUT8EDF, "
        "CFIVSAEDF, CFIRPREDF) VALUES ('SAT', 1, '7', '" +
        kSerie + "', " + sqlTexto(SATEMU_LIB) +
        ", '08723218000186', '149626224113', '123123', '2', '16716114000172', "
        "'SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT', '12345678', 0, 'S', '0,08', '1')");
}

// One sale in ini form with CRLF line ends: one item at 10,00 paid with one payment of 10,00,
// using decimal commas.
const char* kVenda = "[Identificacao]\r\nNumeroCaixa=3\r\n"
                     "[Emitente]\r\nEmit_CRT=crtSimplesNacional\r\n"
                     "[Destinatario]\r\nDest_CNPJCPF=\r\nDest_xNome=\r\n"
                     "[Itens]\r\nnProdItens=1\r\n"
                     "001_Prod_cCod=4711\r\n001_Prod_cProd=7890000000017\r\n"
                     "001_Prod_xProd=CAMISETA BASICA\r\n001_Prod_uCom=UN\r\n"
                     "001_Prod_qCom=1\r\n001_Prod_vUnCom=10,00\r\n"
                     "001_Prod_CFOP=5102\r\n001_Prod_NCM=61091000\r\n"
                     "001_Prod_Imposto_ICMS_orig=0\r\n001_Prod_Imposto_ICMS_CST=102\r\n"
                     "001_Prod_Imposto_ICMS_TRI=T01\r\n001_Prod_Imposto_PIS_CST=49\r\n"
                     "001_Prod_Imposto_COFINS_CST=49\r\n"
                     "[Pagamentos]\r\nnPagItens=1\r\n001_tPag=01\r\n001_vPag=10,00\r\n";

// The shop: program folder for emitter 1, Vendara's settings, the emulator's ini (returned).
std::string prepararLoja(TBancoTeste& banco, TPastaTemp& pasta) {
    escreverIniVD(pasta, banco.nome());
    // Emitter 1 matches the code of the ZVEDFCFI row and the CFIECFNFC of each queued sale.
    pasta.escrever("Orvane.ini", "[Geral]\r\nNumeroDoEmissor=1\r\n");
    semear(banco);
    // The emulator keeps its state under the test folder and reads its schemas from
    // SATEMU_ESQUEMAS.
    const std::string iniEmu = pasta.caminho() + "satemu.ini";
    std::ofstream(iniEmu) << "[dispositivo]\npasta_estado=" << pasta.caminho()
                          << "emu\npasta_esquemas=" << SATEMU_ESQUEMAS << "\n";
    // Overwrite is set, so each test points the emulator at its own fresh ini.
    setenv("SATEMU_INI", iniEmu.c_str(), 1);
    return iniEmu;
}

std::string enfileirarVenda(TBancoTeste& banco, int operacao) {
    // Queues a pending ('EN') SAT sale for emitter 1 with the given operation number. It returns
    // its SR_RECNO as text for later queries.
    return banco.valor(
        "INSERT INTO ZVNFCCFI ( CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFICMDNFC, CFIVMFNFC, CFIORINFC, "
        "CFIOPENFC, CFINLJNFC, CFINSENFC ) VALUES ( 'SAT', 1, 'EN', " +
        sqlTexto(kVenda) + ", '1.0.012', 'PED', " + std::to_string(operacao) + ", 1, '" + kSerie +
        "' ) RETURNING SR_RECNO");
}

TEST(JanelaBanco, AtivaEmiteAVendaDaFilaMostraOsContadoresEDesativa) {
    TBancoTeste banco;
    TPastaTemp pasta;
    prepararLoja(banco, pasta);
    const std::string recno = enfileirarVenda(banco, 81);

    // Empty ini text with the prepared folder as base, so the Orvane.ini written by prepararLoja
    // is the one read.
    TJanelaTeste t({}, pasta.caminho());
    t.app->setOperacoes(operacoesFiscais());
    // A 100 ms polling interval lets the first tick arrive quickly.
    t.app->setIntervaloTeste(std::chrono::milliseconds(100));
    t.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.janela.get()));
    auto* bt = t.componente<QPushButton>("btAtivaDesativa");
    auto* status = t.componente<QLabel>("sbpRot_1");

    QTest::mouseClick(bt, Qt::LeftButton);
    // The immediately called lambda joins every recorded dialog's text, so a failed activation
    // shows why.
    ASSERT_TRUE(t.app->ativo()) << [&] {
        std::string s;
        for (const auto& v : t.roteiro.vistos)
            s += v.texto.toStdString() + "\n";
        return s;
    }();
    EXPECT_EQ(bt->text(), QStringLiteral("Desativar"));
    EXPECT_EQ(status->text(), QStringLiteral("Orvane ativo "));
    EXPECT_FALSE(t.componente("lbConfiguracoes")->isEnabled());
    TMemLog& box = t.janela->memLOG();
    // Searches from the newest line backwards and returns -1 when no line matches. It returns long
    // so it compares with the colour constants.
    auto corDe = [&](const QString& trecho) {
        for (int i = box.linhas() - 1; i >= 0; --i)
            if (box.textoLinha(i).contains(trecho)) return static_cast<long>(box.corLinha(i));
        return -1L;
    };
    EXPECT_EQ(corDe(QStringLiteral("Orvane Ativado.")), static_cast<long>(clBlue));
    EXPECT_EQ(corDe(QStringLiteral("Banco de dados conectado.")), static_cast<long>(clGreen));

    // The first tick takes the sale.
    const bool emitida = QTest::qWaitFor(
        [&] {
            // Both must hold: the row marked 'CE' and the counter at "1". qWaitFor polls for up to
            // 30 s.
            return banco.valor("SELECT CFIPRCNFC FROM ZVNFCCFI WHERE SR_RECNO = " + recno) ==
                       "CE" &&
                   t.componente<QLabel>("lbCFE_Emitidos")->text() == QStringLiteral("1");
        },
        30000);
    // On failure, prints the row's state code and its CFIRETNFC.
    ASSERT_TRUE(emitida) << banco.valor("SELECT CFIPRCNFC || ' ' || COALESCE(CFIRETNFC, '') FROM "
                                        "ZVNFCCFI WHERE SR_RECNO = " +
                                        recno);
    const std::string numero =
        banco.valor("SELECT CFINCFNFC FROM ZVNFCCFI WHERE SR_RECNO = " + recno);
    EXPECT_EQ(t.componente<QLabel>("lbUltimoDOC")->text(), QString::fromStdString(numero));
    EXPECT_EQ(t.componente<QLabel>("lbCFE_Cancelados")->text(), QStringLiteral("0"));
    // The stored key, trimmed, must be 44 characters long.
    EXPECT_EQ(banco.valor("SELECT LENGTH(TRIM(CFICHVNFC)) FROM ZVNFCCFI WHERE SR_RECNO = " + recno),
              "44");

    // Closing while active and idle asks; "&Não" keeps the window open and polling.
    t.roteiro.vistos.clear();
    // The answers are used in order: the close is refused, the first button click is refused, and
    // the second is accepted.
    t.roteiro.respostas = {{false, {}}, {false, {}}, {true, {}}};
    // close() returns false, and the window stays visible, active and polling.
    EXPECT_FALSE(t.janela->close());
    EXPECT_TRUE(t.janela->isVisible());
    EXPECT_TRUE(t.app->ativo());
    EXPECT_TRUE(t.app->timerAtivo());
    // The button asks the same question: No, then Yes.
    QTest::mouseClick(bt, Qt::LeftButton);
    // Each click on the button asks the same confirmation. After the first "No" the shell is still
    // active.
    EXPECT_TRUE(t.app->ativo());
    QTest::mouseClick(bt, Qt::LeftButton);
    EXPECT_FALSE(t.app->ativo());
    // The close and both clicks raised one identical question each.
    ASSERT_EQ(t.roteiro.vistos.size(), 3u);
    for (const TDialogoVisto& v : t.roteiro.vistos) {
        EXPECT_EQ(v.titulo, QStringLiteral("Confirm"));
        EXPECT_EQ(v.texto, QStringLiteral("Deseja realmente inativar o processamento ?"));
        EXPECT_TRUE(v.botoes.contains(QStringLiteral("&Sim")));
        EXPECT_TRUE(v.botoes.contains(QStringLiteral("&Não")));
    }
    EXPECT_EQ(bt->text(), QStringLiteral("Ativar"));
    EXPECT_EQ(status->text(), QStringLiteral("Orvane inativo "));
    EXPECT_TRUE(t.componente("lbConfiguracoes")->isEnabled());
    EXPECT_EQ(corDe(QStringLiteral("Orvane Desativado.")), static_cast<long>(clRed));

    // Inactive again: the window closes without a question.
    EXPECT_TRUE(t.janela->close());
    // The inactive close added no dialog.
    EXPECT_EQ(t.roteiro.vistos.size(), 3u);
}

// The health indicator follows what the emulator's status says: grey before any status, amber
// for a warning, red for a failure (the worst one shown, the others counted), green once the
// device recovers; the tooltip says what to do.
TEST(JanelaBanco, IndicadorDeSaudeSegueOStatusDoSAT) {
    // The health panel's widgets are looked up by name; all three must exist before any check.
    TBancoTeste banco;
    TPastaTemp pasta;
    const std::string iniEmu = prepararLoja(banco, pasta);
    auto admin = [&](const std::string& args) {
        // Runs the emulator's admin tool against the same ini. The paths are single-quoted for the
        // shell, and output is discarded; only the exit status is checked.
        const std::string cmd =
            std::string("'") + SATEMU_ADMIN + "' --ini '" + iniEmu + "' " + args + " >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << args;
    };
    // The warning is set before the window exists, so the activation's first status query finds
    // it.
    admin("saude memoria_usada=85%");

    TJanelaTeste t({}, pasta.caminho());
    t.app->setOperacoes(operacoesFiscais());
    t.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.janela.get()));
    auto* cor = t.componente<QLabel>("lbSaudeCor");
    auto* texto = t.componente<QLabel>("lbSaude");
    auto* painel = t.componente<QWidget>("pnSaude");
    ASSERT_TRUE(cor && texto && painel);
    // Level -1 means no status has been read yet; the indicator is grey.
    EXPECT_EQ(cor->property("nivel").toInt(), -1);
    EXPECT_EQ(texto->text(), QStringLiteral("SAT ainda não consultado"));

    // The activation's status query shows the warning.
    QTest::mouseClick(t.componente<QPushButton>("btAtivaDesativa"), Qt::LeftButton);
    ASSERT_TRUE(t.app->ativo());
    // Level 1 is the warning, drawn amber (#ffb000) in the style sheet.
    EXPECT_EQ(cor->property("nivel").toInt(), 1);
    EXPECT_TRUE(cor->styleSheet().contains(QStringLiteral("#ffb000"))) << cor->styleSheet().toStdString();
    EXPECT_TRUE(texto->text().startsWith(QStringLiteral("Memória do SAT ocupada em 85%")))
        << texto->text().toStdString();
    EXPECT_TRUE(painel->toolTip().contains(QStringLiteral("O que fazer: O SAT só libera")))
        << painel->toolTip().toStdString();

    // A lock is worse: red, named first, the warning counted.
    admin("bloquear sefaz");
    // A new sale is queued so the next tick runs and queries the locked device's status.
    enfileirarVenda(banco, 82);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cor->property("nivel").toInt() == 2; }, 30000));
    // The lock is named first, and "(+1)" counts the memory warning still pending.
    EXPECT_EQ(texto->text(), QStringLiteral("SAT bloqueado (BLOQUEIO_SEFAZ). (+1)"));
    EXPECT_TRUE(painel->toolTip().contains(QStringLiteral("bloqueado pela SEFAZ")));
    EXPECT_TRUE(painel->toolTip().contains(QStringLiteral("Memória do SAT")));

    // The device recovers: green at the next sale.
    admin("desbloquear");
    admin("saude limpar");
    // With the lock and alerts cleared, the next sale brings level 0.
    const std::string ultima = enfileirarVenda(banco, 83);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cor->property("nivel").toInt() == 0; }, 30000));
    EXPECT_EQ(texto->text(), QStringLiteral("SAT sem alertas"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return banco.valor("SELECT CFIPRCNFC FROM ZVNFCCFI WHERE SR_RECNO = " + ultima) ==
                   "CE";
        },
        30000));

    // One scripted "Yes" for the deactivation question.
    t.roteiro.respostas = {{true, {}}};
    QTest::mouseClick(t.componente<QPushButton>("btAtivaDesativa"), Qt::LeftButton);
    EXPECT_FALSE(t.app->ativo());
}

// A refusal found in the database is a message box like any other: the program's name, no icon.
TEST(JanelaBanco, SistemaMasterRecusadoNumaCaixaDeMensagem) {
    TBancoTeste banco;
    TPastaTemp pasta;
    prepararLoja(banco, pasta);
    // Changing CFICNXCFG from 'S' to 'M' makes the activation refuse.
    banco.executar("UPDATE ZVCFGCFI SET CFIVALCFG = 'M' WHERE CFICMPCFG = 'CFICNXCFG'");

    TJanelaTeste t({}, pasta.caminho());
    t.app->setOperacoes(operacoesFiscais());
    QTest::mouseClick(t.componente<QPushButton>("btAtivaDesativa"), Qt::LeftButton);
    EXPECT_FALSE(t.app->ativo());
    ASSERT_FALSE(t.roteiro.vistos.empty());
    // The refusal is taken from the last recorded dialog, since others may come before it.
    const TDialogoVisto& v = t.roteiro.vistos.back();
    EXPECT_EQ(v.texto, QStringLiteral("Recurso não disponível para sistema Master!"));
    EXPECT_EQ(v.titulo, QStringLiteral("Orvane"));
    EXPECT_FALSE(v.comIcone);
    EXPECT_EQ(v.botoes, QStringList{QStringLiteral("OK")});
}

} // namespace
} // namespace orv::teste
