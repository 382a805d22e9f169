// The main window over the real shell, without a database: the layout tables, the state shown,
// the configuration page behind its code, the emitter label, blinking, "Iniciar ativo" and
// closing while inactive.

#include "Janela.h"

#include "gui/MemLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace orv::teste {
namespace {

// Sentinel for a coordinate or size the layout leaves open. Each of x, y, w and h is compared only
// when it differs from X, so -1 can never be asserted as a real position.
constexpr int X = -1; // not given by the layout

// One expected widget, found by object name. Each later field is checked only when it holds
// something other than its "not checked" marker, so one row can check as little as a single
// property.
struct Componente {
    const char* nome;
    int x, y, w, h;
    const char* texto; // null: not checked
    int pontos;        // 0: not checked
    // Tri-state: 1 expects a bold font and 0 expects a non-bold one.
    int negrito;       // -1: not checked
    // Compared with the colour of the widget's own foreground role after rgb() drops the alpha
    // byte.
    int cor;           // text colour 0xRRGGBB, -1: not checked
};

// Positions relative to the parent, as the layout gives them.
const Componente kLayout[] = {
    // header and frame
    {"imgCabecalho", 0, 0, 788, 80, nullptr, 0, -1, -1},
    {"lbOrvane", 619, 12, X, X, "Orvane", 18, -1, 0xFFFFFF},
    {"lbVersao", 728, 25, X, X, "v1.0.012", 10, 1, 0x808080},
    {"lbExibeAmbiente", 314, 47, 466, 25, "Número de identificação do emissor 000", 12, 1,
     0xFFFFFF},
    {"imgLogo", 11, 21, 170, 39, nullptr, 0, -1, -1},
    {"shDivTop", 0, 80, 788, 5, nullptr, 0, -1, -1},
    {"nbFIS", 0, 90, 788, 426, nullptr, 0, -1, -1},
    {"sbpRot", 0, 516, 788, 19, nullptr, 0, -1, -1},
    {"sbpRot_0", 0, 0, 500, 19, nullptr, 0, -1, -1},
    {"sbpRot_1", 500, 0, 288, 19, "Orvane inativo ", 0, -1, -1}, // last panel: to the edge
    {"ProgressBar1", 543, 520, 68, 12, nullptr, 0, -1, -1},
    // page "LOG"
    {"pnTCFE_Emitidos", 12, 8, 184, 54, nullptr, 0, -1, -1},
    {"lbTCFE_Emitidos", X, X, X, X, "Cupons emitidos hoje", 8, 0, 0xFFFFFF},
    {"lbCFE_Emitidos", X, X, X, X, "0", 17, -1, 0xFFFFFF},
    {"pnCFE_Cancelados", 12, 74, 184, 54, nullptr, 0, -1, -1},
    {"lbTCFE_Cancelados", X, X, X, X, "Cupons cancelados hoje", 8, 0, 0xFFFFFF},
    {"lbCFE_Cancelados", X, X, X, X, "0", 17, -1, 0xFFFFFF},
    {"pnTUltimoCupom", 12, 140, 184, 54, nullptr, 0, -1, -1},
    {"lbTUltimoCupom", X, X, X, X, "Ultimo documento emitido", 8, 0, 0xFFFFFF},
    {"lbUltimoDOC", X, X, X, X, "0", 17, -1, 0xFFFFFF},
    {"pnInicio", 12, 277, 184, 54, nullptr, 0, -1, -1},
    {"lbTInicio", X, X, X, X, "Início das atividades", 8, 0, 0xFFFFFF},
    {"lbInicio", X, X, X, X, nullptr, 10, 1, 0xFFFFFF},
    {"btAtivaDesativa", 12, 344, 184, 71, "Ativar", 14, 1, -1},
    {"pnLOG", 208, 7, 568, 378, nullptr, 0, -1, -1},
    {"memLOG", 0, 0, 568, 378, nullptr, 8, -1, -1},
    {"lbConfiguracoes", 210, 397, X, X, "Configurações", 12, 0, 0xFFFFFF},
    {"lbMonitoramento", 543, 393, X, X, "Painel de monitoramento", 14, 1, 0xFFFFFF},
    // page "Config"
    {"pnConfig", 0, 0, 788, 361, nullptr, 0, -1, -1},
    {"edECF", 12, 40, 49, X, "0", 16, -1, 0x000000},
    {"edECF_rotulo", X, X, X, X, "Código de identificação do emissor", 16, -1, 0xFFFFFF},
    {"edObsAmbiente", 76, 43, X, X, "(1, 2, 3...)", 0, -1, 0xFFFFFF},
    {"ckDesativaBackup", 12, 90, X, X, nullptr, 0, -1, -1},
    {"lbDesativaBackup", 33, 87, X, X, "Desativar backup automático", 0, -1, 0xFFFFFF},
    {"ckPrimeiroPlano", 11, 131, X, X, nullptr, 0, -1, -1},
    {"lbPrimeiroPlano", 33, 128, X, X, "Exibir sempre em primeiro plano", 0, -1, 0xFFFFFF},
    {"ckIniciarAtivo", 10, 172, X, X, nullptr, 0, -1, -1},
    {"lbIniciarAtivo", 32, 169, X, X, "Iniciar ativo", 0, -1, 0xFFFFFF},
    {"btCfgConfirmar", 12, 375, 161, 40, "Confirmar", 14, 1, -1}, // as "Ativar"
    {"btCfgCancelar", 179, 375, 161, 40, "Cancelar", 14, 1, -1},
    {"lbConfig", 637, 393, X, X, "Configurações", 14, 1, 0xFFFFFF},
};

// A label, any button (check boxes included) or a line edit yields its text. Any other widget
// yields an empty string, so a row with texto on such a widget fails unless that text is empty.
QString textoDe(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return {};
}

// Keeps only the 24 colour bits so the table's 0xRRGGBB values compare directly. For example,
// opaque white 0xFFFFFFFF becomes 0xFFFFFF.
int rgb(const QColor& c) {
    return static_cast<int>(c.rgb() & 0xFFFFFF);
}

// Walks kLayout in order. SCOPED_TRACE tags every failure with the row's name, and the ASSERT_NE
// ends the whole test at the first name the window lacks.
TEST(Janela, CadaComponenteNoLugarComTextoFonteECor) {
    TJanelaTeste t;
    for (const Componente& c : kLayout) {
        SCOPED_TRACE(c.nome);
        QWidget* w = t.componente(c.nome);
        ASSERT_NE(w, nullptr);
        // geometry() is relative to the parent, matching the table. That is why memLOG is expected
        // at 0,0: that is its place inside pnLOG, not in the window.
        const QRect g = w->geometry();
        if (c.x != X) {
            EXPECT_EQ(g.x(), c.x);
        }
        if (c.y != X) {
            EXPECT_EQ(g.y(), c.y);
        }
        if (c.w != X) {
            EXPECT_EQ(g.width(), c.w);
        }
        if (c.h != X) {
            EXPECT_EQ(g.height(), c.h);
        }
        if (c.texto) {
            EXPECT_EQ(textoDe(w), QString::fromUtf8(c.texto));
        }
        // A pontos of 0 skips the size check, so rows such as panels and images never compare a
        // point size.
        if (c.pontos) {
            EXPECT_EQ(w->font().pointSize(), c.pontos);
        }
        if (c.negrito >= 0) {
            EXPECT_EQ(w->font().bold(), c.negrito == 1);
        }
        // foregroundRole() is WindowText for a label and Text for a line edit. One check therefore
        // covers both the white captions and the black digits of edECF.
        if (c.cor >= 0) {
            EXPECT_EQ(rgb(w->palette().color(w->foregroundRole())), c.cor);
        }
        // Only rows with a point size have their family checked. The rows exempted here are
        // lbOrvane, lbUltimoDOC, lbInicio and every name containing "CFE_", which includes the
        // captions lbTCFE_Emitidos and lbTCFE_Cancelados as well as the counters.
        if (c.pontos && std::string_view(c.nome) != "lbOrvane" &&
            std::string_view(c.nome).find("CFE_") == std::string_view::npos &&
            std::string_view(c.nome) != "lbUltimoDOC" && std::string_view(c.nome) != "lbInicio") {
            EXPECT_EQ(w->font().family(), QStringLiteral("Arial"));
        }
    }
}

TEST(Janela, MolduraCoresEPaginasSemAbas) {
    TJanelaTeste t;
    TfrOrvane& j = *t.janela;
    // Outer size of the window. Equal minimum and maximum sizes on the next line mean it cannot be
    // resized.
    EXPECT_EQ(j.size(), QSize(788, 535));
    EXPECT_EQ(j.minimumSize(), j.maximumSize()); // fixed border
    EXPECT_FALSE(j.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(j.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    // Stays-on-top starts off even when the check box is ticked; only Confirmar applies it.
    EXPECT_FALSE(j.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(j.windowTitle(), QStringLiteral("Orvane 1.0.012"));
    EXPECT_FALSE(j.windowIcon().isNull());
    EXPECT_EQ(j.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(j.font().pointSize(), 8);
    EXPECT_EQ(rgb(j.palette().color(QPalette::Window)), 0x000064);
    // Centred on the primary screen's available area. The 2-pixel Manhattan allowance absorbs
    // rounding, since 535 / 2 is 267.5.
    const QRect tela = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((j.geometry().center() - tela.center()).manhattanLength(), 2);

    for (const char* painel : {"pnTCFE_Emitidos", "pnCFE_Cancelados", "pnTUltimoCupom", "pnInicio"})
        EXPECT_EQ(rgb(t.componente(painel)->palette().color(QPalette::Window)), 0x404ACC) << painel;
    EXPECT_EQ(rgb(t.componente("memLOG")->palette().color(QPalette::Base)), 0xC0C0C0);
    EXPECT_TRUE(t.componente<QTextEdit>("memLOG")->isReadOnly());
    EXPECT_TRUE(t.componente<QLabel>("lbConfiguracoes")->font().underline());
    EXPECT_TRUE(t.componente<QPushButton>("btAtivaDesativa")->isDefault());
    EXPECT_EQ(t.componente<QLabel>("lbExibeAmbiente")->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(t.componente<QLabel>("sbpRot_1")->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_FALSE(t.componente<QLabel>("sbpRot_0")->text().trimmed().isEmpty());
    EXPECT_EQ(t.componente<QProgressBar>("ProgressBar1")->maximum(), 5);
    // lbInicio's text comes from the shell, which is why its table row leaves texto unchecked.
    EXPECT_EQ(t.componente<QLabel>("lbInicio")->text(), t.app->textoInicio());

    // The pages live in a stacked widget with no tab bar. Index 0 is LOG and 1 is Config, and
    // switching goes only through pagina() and exibirPagina().
    auto* nb = t.componente<QStackedWidget>("nbFIS");
    ASSERT_EQ(nb->count(), 2);
    EXPECT_EQ(nb->widget(0)->objectName(), QStringLiteral("LOG"));
    EXPECT_EQ(nb->widget(1)->objectName(), QStringLiteral("Config"));
    EXPECT_EQ(j.pagina(), 0);
    EXPECT_TRUE(j.findChildren<QTabBar*>().isEmpty());
}

TEST(Janela, BotaoStatusERotuloSeguemOEstado) {
    TJanelaTeste t;
    auto* bt = t.componente<QPushButton>("btAtivaDesativa");
    auto* cfg = t.componente<QLabel>("lbConfiguracoes");
    auto* status = t.componente<QLabel>("sbpRot_1");
    // Emitting the shell's signals directly drives the view without activating anything real.
    emit t.app->estadoMudou(true);
    emit t.app->statusMudou(QStringLiteral("Orvane ativo "));
    EXPECT_EQ(bt->text(), QStringLiteral("Desativar"));
    EXPECT_FALSE(cfg->isEnabled());
    EXPECT_EQ(status->text(), QStringLiteral("Orvane ativo "));
    // The disabled label opens nothing.
    QTest::mouseClick(cfg, Qt::LeftButton);
    // roteiro records every dialog the window raises, so an empty list proves the click opened no
    // password prompt.
    EXPECT_TRUE(t.roteiro.vistos.empty());
    emit t.app->estadoMudou(false);
    EXPECT_EQ(bt->text(), QStringLiteral("Ativar"));
    EXPECT_TRUE(cfg->isEnabled());

    // The three values map in order onto the emitted, cancelled and last-document labels.
    emit t.app->contadoresMudaram(3, 1, 4417);
    EXPECT_EQ(t.componente<QLabel>("lbCFE_Emitidos")->text(), QStringLiteral("3"));
    EXPECT_EQ(t.componente<QLabel>("lbCFE_Cancelados")->text(), QStringLiteral("1"));
    EXPECT_EQ(t.componente<QLabel>("lbUltimoDOC")->text(), QStringLiteral("4417"));
    // pulsou sets the bar's value directly; 4 lies within its 0..5 range.
    emit t.app->pulsou(4);
    EXPECT_EQ(t.componente<QProgressBar>("ProgressBar1")->value(), 4);
}

// The brightest pixel of what a widget draws, 0..255.
int brilhoMaximo(QWidget* w) {
    // Every pixel of the grabbed image is reduced to its grey level. A single bright pixel of text
    // is enough to reach the maximum.
    const QImage img = w->grab().toImage();
    int maximo = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            maximo = std::max(maximo, qGray(img.pixel(x, y)));
    return maximo;
}

TEST(Janela, ConfiguracoesApagadoESemMaozinhaEnquantoAtivo) {
    TJanelaTeste t;
    auto* cfg = t.componente<QLabel>("lbConfiguracoes");
    struct Caso {
        bool ativo;
        Qt::CursorShape cursor;
        bool branco;
    } casos[] = {{false, Qt::PointingHandCursor, true},
                 {true, Qt::ArrowCursor, false},
                 {false, Qt::PointingHandCursor, true}};
    // The cases go inactive, active, inactive. This proves that leaving the active state restores
    // the hand cursor and the white text, not only that the first state is right.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ativo);
        emit t.app->estadoMudou(c.ativo);
        EXPECT_EQ(cfg->cursor().shape(), c.cursor);
        // White on the navy page while it answers; dimmed while it does not.
        if (c.branco) {
            // White text reaches near 255. The dimmed text must stay at 170 or below, leaving a
            // clear gap between the two states.
            EXPECT_GE(brilhoMaximo(cfg), 240);
        } else {
            EXPECT_LE(brilhoMaximo(cfg), 170);
        }
    }
}

TEST(Janela, LogoComLegendaEmPortugues) {
    TJanelaTeste t;
    EXPECT_EQ(t.componente("imgLogo")->accessibleName(), QStringLiteral("Orvane, integração fiscal"));
}

// The configuration page in the monitoring page's proportions: each check indicator as tall as
// its caption's letters and level with them.
TEST(Janela, IndicadoresDasOpcoesNoTamanhoDasLegendas) {
    TJanelaTeste t;
    // The measurements need the Config page shown, so its widgets have their laid-out geometry.
    t.janela->exibirPagina(1);
    const std::pair<const char*, const char*> opcoes[] = {{"ckDesativaBackup", "lbDesativaBackup"},
                                                          {"ckPrimeiroPlano", "lbPrimeiroPlano"},
                                                          {"ckIniciarAtivo", "lbIniciarAtivo"}};
    for (const auto& [nomeCk, nomeLb] : opcoes) {
        SCOPED_TRACE(nomeCk);
        auto* ck = t.componente<QCheckBox>(nomeCk);
        auto* lb = t.componente<QLabel>(nomeLb);
        // initFrom copies the check box's rect, font and state. The style then returns the
        // indicator's rectangle in the box's own coordinates.
        QStyleOptionButton opt;
        opt.initFrom(ck);
        QRect indicador = ck->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, ck);
        // Moving the rectangle by the box's position puts it in the parent's frame, where the
        // caption label's x and y are measured.
        indicador.translate(ck->pos());
        const QFontMetrics fm(lb->font());
        // The indicator must be at least as tall as the caption's ascent, less one pixel of
        // tolerance.
        EXPECT_GE(indicador.height(), fm.ascent() - 1);
        EXPECT_LE(indicador.right(), lb->x()); // clear of its caption
        // The caption's vertical middle in parent coordinates. The indicator's centre may sit up
        // to 3 pixels above or below it.
        const int centroTexto = lb->y() + lb->contentsRect().center().y();
        EXPECT_LE(std::abs(indicador.center().y() - centroTexto), 3);
    }
}

TEST(Janela, CodigoDeAcessoMascaradoEmMinusculasOuErrado) {
    TJanelaTeste t;
    auto* cfg = t.componente<QLabel>("lbConfiguracoes");
    t.roteiro.respostas = {
        {true, QStringLiteral("HVKRZDTLX")}, {false, {}}, {true, QStringLiteral("hvkrzdtlw")}};
    // Each of the first two clicks ends back on page 0.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(cfg, Qt::LeftButton);
        EXPECT_EQ(t.janela->pagina(), 0);
    }
    // Two clicks record four dialogs: a prompt and then an error box per click, so the error boxes
    // sit at indices 1 and 3.
    ASSERT_EQ(t.roteiro.vistos.size(), 4u);
    for (int i : {1, 3}) {
        EXPECT_EQ(t.roteiro.vistos[i].texto, QStringLiteral("Senha inválida !"));
        EXPECT_EQ(t.roteiro.vistos[i].titulo, QStringLiteral("Erro"));
        EXPECT_TRUE(t.roteiro.vistos[i].comIcone); // an error dialog, not a message box
        EXPECT_EQ(t.roteiro.vistos[i].botoes, QStringList{QStringLiteral("OK")});
    }
    QTest::mouseClick(cfg, Qt::LeftButton);
    EXPECT_EQ(t.janela->pagina(), 1);
    ASSERT_EQ(t.roteiro.vistos.size(), 5u);
    // The fifth dialog is the third click's prompt, the one after which page 1 opened. It is a
    // masked text input.
    const TDialogoVisto& prompt = t.roteiro.vistos[4];
    EXPECT_TRUE(prompt.entrada);
    EXPECT_TRUE(prompt.mascarado);
    EXPECT_EQ(prompt.titulo, QStringLiteral("Senha"));
    EXPECT_EQ(prompt.texto, QStringLiteral("Digite a senha"));
}

// Reads back the Orvane.ini the window wrote in its base folder. It returns an empty string when
// the file cannot be opened, so a contains() check then simply fails.
QString lerIni(const TJanelaTeste& t) {
    QFile f(QString::fromStdString(t.pastaBase() + "Orvane.ini"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

TEST(Janela, ConfirmarMostraOEmissorGravaEPoeEmPrimeiroPlano) {
    // Each pair is typed text and the header suffix expected after Confirmar. "7" becomes "007"
    // (zero-padded to three digits), "1234" keeps four digits, empty and "sete" give "000", and "
    // 42 " gives "042".
    const std::pair<const char*, const char*> casos[] = {
        {"7", "007"}, {"1234", "1234"}, {"", "000"}, {"sete", "000"}, {" 42 ", "042"}};
    // The constructor takes the initial ini text: emitter 5 with stay-on-top stored.
    TJanelaTeste t("[Geral]\nNumeroDoEmissor=5\nExibirEmPrimeiroPlano=1\n");
    t.janela->show();
    // Stored on top, but only Confirmar applies it.
    EXPECT_TRUE(t.componente<QCheckBox>("ckPrimeiroPlano")->isChecked());
    // Only the check box reflects the stored stay-on-top so far; the flag itself is still off.
    EXPECT_FALSE(t.janela->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(t.componente<QLabel>("lbExibeAmbiente")->text(),
              QStringLiteral("Número de identificação do emissor 005"));
    // Confirmar returns to page 0, so each case reopens the Config page first.
    for (const auto& [digitado, sufixo] : casos) {
        SCOPED_TRACE(digitado);
        t.janela->exibirPagina(1);
        auto* ed = t.componente<QLineEdit>("edECF");
        // The field still holds the previous case's value, so it is cleared before typing.
        ed->clear();
        QTest::keyClicks(ed, QString::fromUtf8(digitado));
        QTest::mouseClick(t.componente<QPushButton>("btCfgConfirmar"), Qt::LeftButton);
        EXPECT_EQ(t.janela->pagina(), 0);
        EXPECT_EQ(t.componente<QLabel>("lbExibeAmbiente")->text(),
                  QStringLiteral("Número de identificação do emissor ") +
                      QString::fromUtf8(sufixo));
    }
    // Changing window flags in Qt hides a shown window. Checking isVisible as well proves the
    // window was shown again after Confirmar applied the flag.
    EXPECT_TRUE(t.janela->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(t.janela->isVisible());
    // The last case, " 42 ", is stored unpadded in the ini.
    EXPECT_TRUE(lerIni(t).contains(QStringLiteral("NumeroDoEmissor=42")));

    // Unticking and confirming removes the hint, and the window must again stay shown.
    t.janela->exibirPagina(1);
    t.componente<QCheckBox>("ckPrimeiroPlano")->setChecked(false);
    QTest::mouseClick(t.componente<QPushButton>("btCfgConfirmar"), Qt::LeftButton);
    EXPECT_FALSE(t.janela->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(t.janela->isVisible());
}

TEST(Janela, CancelarGuardaODigitadoSemGravarNemMudarOCabecalho) {
    TJanelaTeste t("[Geral]\nNumeroDoEmissor=5\n");
    t.janela->exibirPagina(1);
    auto* ed = t.componente<QLineEdit>("edECF");
    ed->clear();
    QTest::keyClicks(ed, QStringLiteral("9"));
    // Clicking the caption label ticks its check box.
    QTest::mouseClick(t.componente<QLabel>("lbIniciarAtivo"), Qt::LeftButton); // the caption ticks
    EXPECT_TRUE(t.componente<QCheckBox>("ckIniciarAtivo")->isChecked());
    QTest::mouseClick(t.componente<QPushButton>("btCfgCancelar"), Qt::LeftButton);
    EXPECT_EQ(t.janela->pagina(), 0);
    EXPECT_EQ(ed->text(), QStringLiteral("9"));
    // Cancelar leaves the shell state holding the typed "9" unpadded, while the header and the ini
    // keep emitter 5.
    EXPECT_EQ(t.app->estado().emissor, "9"); // the next activation uses it
    EXPECT_TRUE(t.app->estado().iniciarAtivo);
    EXPECT_EQ(t.componente<QLabel>("lbExibeAmbiente")->text(),
              QStringLiteral("Número de identificação do emissor 005"));
    EXPECT_TRUE(lerIni(t).contains(QStringLiteral("NumeroDoEmissor=5")));
}

TEST(Janela, SemOrvaneIniOEmissorEZero) {
    TJanelaTeste t;
    // With no ini, the field shows "0" and all three check boxes start unticked.
    EXPECT_EQ(t.componente<QLineEdit>("edECF")->text(), QStringLiteral("0"));
    for (const char* ck : {"ckDesativaBackup", "ckPrimeiroPlano", "ckIniciarAtivo"})
        EXPECT_FALSE(t.componente<QCheckBox>(ck)->isChecked()) << ck;
}

TEST(Janela, LinhaVermelhaPiscaAteUmCliqueOuOFocoNoLog) {
    TJanelaTeste t;
    t.janela->show();
    // Clicks and focus changes below need a mapped window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.janela.get()));
    // Logs an error line and requires both the blinking and the shell's error flag. It is reused
    // before each of the three ways of stopping them.
    auto erro = [&] {
        t.app->log().satlog("Erro: falha de teste");
        ASSERT_TRUE(t.janela->piscando());
        ASSERT_TRUE(t.app->estado().lSAT_MsgErro);
    };
    erro();
    // The newest line, at index linhas() - 1, is the error, drawn in red.
    EXPECT_EQ(t.janela->memLOG().corLinha(t.janela->memLOG().linhas() - 1), clRed);
    // In window coordinates, y = 87 lies below shDivTop (80..85) and above nbFIS (from 90), so the
    // click lands on the window body itself.
    QTest::mouseClick(t.janela.get(), Qt::LeftButton, {}, QPoint(400, 87)); // the body
    EXPECT_FALSE(t.janela->piscando());
    EXPECT_FALSE(t.app->estado().lSAT_MsgErro);

    erro();
    // In LOG page coordinates, (100, 240) is in the left column between pnTUltimoCupom (ending at
    // 194) and pnInicio (from 277): bare page background.
    QTest::mouseClick(t.componente("LOG"), Qt::LeftButton, {}, QPoint(100, 240)); // the page
    EXPECT_FALSE(t.janela->piscando());

    erro();
    // The window is activated so the log can take focus. qWait then lets the focus events be
    // delivered before the check.
    t.janela->activateWindow();
    t.janela->memLOG().setFocus(Qt::MouseFocusReason);
    QTest::qWait(20);
    EXPECT_FALSE(t.janela->piscando());

    // A plain line does not start the blinking.
    t.app->log().satlog("Linha comum");
    EXPECT_FALSE(t.janela->piscando());
}

// Every message box looks alike, whoever raises it: the program's name as the title, no icon,
// one OK button.
TEST(Janela, CaixasDeMensagemComONomeDoProgramaESemIcone) {
    QTemporaryDir ilegivel;
    // A directory named Orvane.ini makes the settings path exist but not be readable as a file.
    QDir(ilegivel.path()).mkdir(QStringLiteral("Orvane.ini")); // a settings file not to be read
    const std::string pastaIlegivel = ilegivel.path().toStdString() + "/";
    struct Caso {
        const char* nome;
        // Each case builds its own window through the pointer, because the first dialog may come
        // from the constructor itself.
        std::function<void(std::unique_ptr<TJanelaTeste>&)> acao;
        const char* texto; // how it starts
    } casos[] = {
        {"Orvane.ini ilegível",
         [&](std::unique_ptr<TJanelaTeste>& t) { t = std::make_unique<TJanelaTeste>(std::string(), pastaIlegivel); },
         "Não foi possível ler o arquivo "},
        {"emissor não definido",
         [](std::unique_ptr<TJanelaTeste>& t) {
             // Emitter 0, so clicking Ativar stops with a message box.
             t = std::make_unique<TJanelaTeste>("[Geral]\nNumeroDoEmissor=0\n");
             QTest::mouseClick(t->componente<QPushButton>("btAtivaDesativa"), Qt::LeftButton);
         },
         "Ainda não foi definido o número de identificação do emissor!\r\rAcesse"},
        {"linha do log com mensagem",
         [](std::unique_ptr<TJanelaTeste>& t) {
             t = std::make_unique<TJanelaTeste>();
             // Called with red and true, the line both goes into the log and produces exactly one
             // message box with the same text, as the assertions below require.
             t->app->log().satlog("Não foram encontradas configurações para SATCFe!", clRed, true);
             EXPECT_TRUE(t->janela->memLOG().textoLinha(0).endsWith(
                 QStringLiteral(" - Não foram encontradas configurações para SATCFe!")));
         },
         "Não foram encontradas configurações para SATCFe!"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::unique_ptr<TJanelaTeste> t;
        c.acao(t);
        // Exactly one dialog per case, with any text, title, icon or button difference showing as
        // a failure under the case's name.
        ASSERT_EQ(t->roteiro.vistos.size(), 1u);
        const TDialogoVisto& v = t->roteiro.vistos[0];
        EXPECT_TRUE(v.texto.startsWith(QString::fromUtf8(c.texto))) << v.texto.toStdString();
        EXPECT_EQ(v.titulo, QStringLiteral("Orvane"));
        EXPECT_FALSE(v.comIcone);
        EXPECT_EQ(v.botoes, QStringList{QStringLiteral("OK")});
    }
}

TEST(Janela, IniciarAtivoSoNaPrimeiraExibicao) {
    // Emitter 0: the automatic start stops at its first check, with a message box.
    TJanelaTeste t("[Geral]\nIniciarAtivo=1\nNumeroDoEmissor=0\n");
    // Construction alone opens nothing; the automatic start waits for the window to be shown.
    EXPECT_EQ(t.roteiro.vistos.size(), 0u);
    t.janela->show();
    // The short wait after activation lets the deferred start run and raise its single message
    // box.
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.janela.get()));
    QTest::qWait(20);
    EXPECT_EQ(t.roteiro.vistos.size(), 1u);

    // A real dialog opened and closed over the window gives it back the activation.
    QMessageBox caixa(QMessageBox::Information, QStringLiteral("Information"), QStringLiteral("x"),
                      QMessageBox::Ok, t.janela.get());
    // The real box accepts itself after 50 ms, so exec() returns and the window is reactivated.
    // The count staying at 1 shows that reactivation does not start it again.
    QTimer::singleShot(50, &caixa, &QMessageBox::accept);
    caixa.exec();
    t.janela->activateWindow();
    QTest::qWait(50);
    EXPECT_TRUE(t.janela->isActiveWindow());
    EXPECT_EQ(t.roteiro.vistos.size(), 1u);
}

TEST(Janela, FechaDeImediatoQuandoInativo) {
    TJanelaTeste t;
    t.janela->show();
    // While inactive, close() succeeds with no confirmation dialog.
    EXPECT_TRUE(t.janela->close());
    EXPECT_TRUE(t.roteiro.vistos.empty());
}

} // namespace
} // namespace orv::teste
