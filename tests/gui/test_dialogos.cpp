// The operator's dialogs with the Portuguese captions: what the scripted seam records is read
// from the real Qt dialog, and one dialog runs for real and is answered by a click.

#include "gui/Dialogos.h"
#include "gui/Traducao.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace orv {
namespace {

// Installs the script before each test and removes it after, so the Traducao tests outside this
// fixture see no script.
class DialogosTeste : public ::testing::Test {
protected:
    TRoteiroDialogos roteiro;
    TDialogosQt dialogos;
    void SetUp() override { TDialogosQt::setRoteiro(&roteiro); }
    void TearDown() override { TDialogosQt::setRoteiro(nullptr); }
};

TEST_F(DialogosTeste, PerguntaTemSimNaoETituloConfirm) {
    // Answers are used in order, one per dialog, as a pair of the choice and the typed text.
    roteiro.respostas = {{true, {}}, {false, {}}};
    EXPECT_TRUE(dialogos.confirmar("Deseja realmente inativar o processamento ?"));
    EXPECT_FALSE(dialogos.confirmar("De novo ?"));
    // With no answer left, nothing is shown and the question counts as No, adding one to
    // semResposta.
    EXPECT_FALSE(dialogos.confirmar("Sem resposta no roteiro ?")); // never waits: No
    EXPECT_EQ(roteiro.semResposta, 1);
    // Every dialog is recorded, whether it was answered or not.
    ASSERT_EQ(roteiro.vistos.size(), 3u);
    const TDialogoVisto& v = roteiro.vistos[0];
    // The title stays "Confirm" while the buttons carry the Portuguese captions.
    EXPECT_EQ(v.titulo, QStringLiteral("Confirm"));
    EXPECT_EQ(v.texto, QStringLiteral("Deseja realmente inativar o processamento ?"));
    EXPECT_EQ(v.botoes.size(), 2);
    EXPECT_TRUE(v.botoes.contains(QStringLiteral("&Sim")));
    EXPECT_TRUE(v.botoes.contains(QStringLiteral("&Não")));
}

TEST_F(DialogosTeste, TitulosDasMensagensPorTipo) {
    const struct {
        TTipoDialogo tipo;
        QString titulo;
        bool icone;
    } casos[] = {
        {TTipoDialogo::Erro, QStringLiteral("Erro"), true},
        {TTipoDialogo::Aviso, QStringLiteral("Atenção"), true},
        {TTipoDialogo::Informacao, QStringLiteral("Information"), true},
        {TTipoDialogo::Caixa, QStringLiteral("Orvane"), false}, // the plain message box
    };
    // Each call is recorded; a message consumes no scripted answer, so none are set here.
    for (const auto& c : casos)
        dialogos.mensagem("Senha inválida !", c.tipo);
    ASSERT_EQ(roteiro.vistos.size(), std::size(casos));
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        EXPECT_EQ(roteiro.vistos[i].titulo, casos[i].titulo);
        EXPECT_EQ(roteiro.vistos[i].comIcone, casos[i].icone);
        EXPECT_EQ(roteiro.vistos[i].texto, QStringLiteral("Senha inválida !"));
        EXPECT_EQ(roteiro.vistos[i].botoes, QStringList{QStringLiteral("OK")});
    }
    EXPECT_TRUE(roteiro.respostas.empty());
    EXPECT_EQ(roteiro.semResposta, 0); // a message takes no answer
}

TEST_F(DialogosTeste, CaixaDeEntradaMascaradaOuCancelada) {
    // The first answer confirms with a typed text. The second cancels, which entrada returns as
    // nullopt.
    roteiro.respostas = {{true, QStringLiteral("hvkrzdtlw")}, {false, {}}};
    EXPECT_EQ(dialogos.entrada("Senha", "Digite a senha", true), "hvkrzdtlw");
    EXPECT_EQ(dialogos.entrada("Senha", "Digite a senha", false), std::nullopt);
    ASSERT_EQ(roteiro.vistos.size(), 2u);
    // The third argument of entrada is recorded as the masked flag.
    EXPECT_TRUE(roteiro.vistos[0].entrada);
    EXPECT_TRUE(roteiro.vistos[0].mascarado);
    EXPECT_FALSE(roteiro.vistos[1].mascarado);
    EXPECT_EQ(roteiro.vistos[0].titulo, QStringLiteral("Senha"));
    EXPECT_EQ(roteiro.vistos[0].texto, QStringLiteral("Digite a senha"));
    EXPECT_TRUE(roteiro.vistos[0].botoes.contains(QStringLiteral("OK")));
    EXPECT_TRUE(roteiro.vistos[0].botoes.contains(QStringLiteral("Cancelar")));
}

// Qt's own dialogs get the captions too, every button of the table.
TEST(Traducao, BotoesPadraoDoQtEmPortugues) {
    // Each pair is a standard button and the caption the translation must give it, where "&" marks
    // the accelerator letter.
    const std::pair<QDialogButtonBox::StandardButton, const char*> casos[] = {
        {QDialogButtonBox::Yes, "&Sim"},
        {QDialogButtonBox::No, "&Não"},
        {QDialogButtonBox::Ok, "OK"},
        {QDialogButtonBox::Cancel, "Cancelar"},
        {QDialogButtonBox::Help, "&Ajuda"},
        {QDialogButtonBox::Abort, "&Abortar"},
        {QDialogButtonBox::Retry, "&Repetir"},
        {QDialogButtonBox::Ignore, "&Ignorar"},
        {QDialogButtonBox::NoToAll, "N&ao para Tudo"},
        {QDialogButtonBox::YesToAll, "Sim para &Tudo"},
        {QDialogButtonBox::Close, "&Fechar"},
    };
    for (const auto& [botao, legenda] : casos) {
        // A box built with one standard button holds exactly that button, so buttons()[0] is the
        // one being checked.
        QDialogButtonBox caixa(botao);
        ASSERT_EQ(caixa.buttons().size(), 1);
        EXPECT_EQ(caixa.buttons()[0]->text(), QString::fromUtf8(legenda));
    }
}

// A dialog really shown (no script) is answered by clicking its "&Não" button.
TEST(Traducao, DialogoRealRespondidoComUmClique) {
    // No script may be installed here, or the dialog would be answered without being shown.
    ASSERT_EQ(TDialogosQt::roteiro(), nullptr);
    TDialogosQt dialogos;
    QString titulo;
    QStringList botoes;
    QTimer relogio;
    relogio.setInterval(20);
    // Every 20 ms, looks for a modal message box. Once one is up, the timer stops, and the title
    // and every caption are recorded before No is clicked.
    QObject::connect(&relogio, &QTimer::timeout, [&] {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!caixa) return;
        relogio.stop();
        titulo = caixa->windowTitle();
        for (QAbstractButton* b : caixa->buttons()) {
            botoes << b->text();
            if (b->text() == QStringLiteral("&Não")) b->click();
        }
    });
    relogio.start();
    QTimer::singleShot(5000, [] { // never hang the suite
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    // While confirmar waits for the answer, the timers keep firing, so the click comes from the
    // polling lambda and the result is No.
    EXPECT_FALSE(dialogos.confirmar("Deseja realmente inativar o processamento ?"));
    EXPECT_EQ(titulo, QStringLiteral("Confirm"));
    EXPECT_TRUE(botoes.contains(QStringLiteral("&Sim")));
    EXPECT_TRUE(botoes.contains(QStringLiteral("&Não")));
}

} // namespace
} // namespace orv
