/*
 * Builds the fixed-size main window from absolutely positioned widgets, binds it to the shell
 * TAplicacao and mirrors the shell's signals onto those widgets. The constructor builds the
 * header, a two-page stacked widget (0 the log page, 1 the configuration page), the health panel
 * and the status strip. ligarAplicacao then hands the shell this window's log box and dialog
 * parent, connects the signals, and pulls the shell's current values once, so the window is right
 * before any signal arrives. Operator actions (start/stop, the configuration link, Confirmar,
 * Cancelar, closing) go to the shell, which decides; the window only switches pages, blinks and
 * redraws. The destructor undoes the bindings made at construction.
 */
#include "gui/FrOrvane.h"

#include "app/Aplicacao.h"
#include "gui/Dialogos.h"
#include "gui/Imagens.h"
#include "gui/MemLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

namespace orv {

// Fires aoClicar on a left-button release inside the label while it is enabled. A press dragged
// off the label before release does nothing, and a disabled label ignores clicks.
class TLabelClicavel : public QLabel {
public:
    using QLabel::QLabel;
    // May stay empty; a click then does nothing.
    std::function<void()> aoClicar;

    // Shown as a link: the pointing hand while it answers, the normal pointer while disabled.
    void tornarLink() {
        fLink = true;
        atualizarCursor();
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        QLabel::mouseReleaseEvent(e);
        if (e->button() == Qt::LeftButton && isEnabled() &&
            rect().contains(e->position().toPoint()) && aoClicar)
            aoClicar();
    }
    // Keeps the cursor in step when the enabled state changes later, as exibirEstado does to the
    // configuration link.
    void changeEvent(QEvent* e) override {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::EnabledChange) atualizarCursor();
    }

private:
    // Only labels made into links change cursor; the option captions keep the default one.
    void atualizarCursor() {
        if (fLink) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    bool fLink = false;
};

namespace {

const QColor kFundo(0, 0, 100);
const QColor kPainel(64, 74, 204);
const QColor kPrata(192, 192, 192);
const QColor kCinzaMedio(128, 128, 128);
const QColor kMarinho(0, 0, 128);

// Plain Arial at a point size; the window's own font is fonte(8).
QFont fonte(int pontos, bool negrito = false) {
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(pontos);
    f.setBold(negrito);
    return f;
}

// Arial Black where it is installed; elsewhere the heaviest Arial there is.
QFont fonteBlack(int pontos, bool negrito = false) {
    // Setting a weight rather than just bold lets a heavy face be picked when Arial Black is
    // missing; negrito asks for the Black weight.
    QFont f;
    f.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("Arial")});
    f.setPointSize(pontos);
    f.setWeight(negrito ? QFont::Black : QFont::ExtraBold);
    return f;
}

// A child widget paints its palette's Window colour only with autoFillBackground on, so both steps
// are needed.
void pintarFundo(QWidget* w, const QColor& cor) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, cor);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Only the text colour changes; the background stays as it was.
void corTexto(QWidget* w, const QColor& cor) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, cor);
    w->setPalette(pal);
}

// The new widget is owned by pai through Qt's parent–child tree. Its object name lets it be found
// again with findChild.
template <class T> T* criar(QWidget* pai, const char* nome) {
    auto* w = new T(pai);
    w->setObjectName(QString::fromLatin1(nome));
    return w;
}

// A label that takes the size of its text, at a position.
template <class T = QLabel>
T* rotulo(QWidget* pai, const char* nome, const QString& texto, const QFont& f, int x, int y,
          const QColor& cor = Qt::white) {
    T* l = criar<T>(pai, nome);
    l->setText(texto);
    l->setFont(f);
    corTexto(l, cor);
    // The label takes exactly its text's size. A later change of text or font needs another
    // adjustSize, as done for the configuration link.
    l->adjustSize();
    l->move(x, y);
    return l;
}

// A counter panel: caption on top, value below.
QLabel* painelContador(QWidget* pagina, const char* painel, const char* nomeTitulo,
                       const QString& titulo, const char* nomeValor, const QString& valor, int y,
                       const QFont& fonteValor, Qt::Alignment alinhamento) {
    auto* pn = criar<QFrame>(pagina, painel);
    pn->setGeometry(12, y, 184, 54);
    pintarFundo(pn, kPainel);
    const int margem = 5;
    auto* t = criar<QLabel>(pn, nomeTitulo);
    t->setText(titulo);
    t->setFont(fonte(8));
    corTexto(t, Qt::white);
    t->setGeometry(margem, margem, 184 - 2 * margem, 14);
    auto* v = criar<QLabel>(pn, nomeValor);
    v->setText(valor);
    v->setFont(fonteValor);
    corTexto(v, Qt::white);
    v->setAlignment(alinhamento);
    // The value fills what the 14 px caption leaves inside the 5 px margin: 184 − 10 = 174 wide
    // and 54 − 10 − 14 = 30 high, starting at y 19.
    v->setGeometry(margem, margem + 14, 184 - 2 * margem, 54 - 2 * margem - 14);
    return v;
}

} // namespace

// CustomizeWindowHint with only the title, system menu, minimise and close hints leaves out the
// maximise button; the fixed size below also rules out resizing.
TfrOrvane::TfrOrvane(TAplicacao& app, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      fApp(app) {
    setObjectName(QStringLiteral("frOrvane"));
    setFixedSize(LARGURA, ALTURA);
    setFont(fonte(8));
    pintarFundo(this, kFundo);
    setWindowIcon(iconeOrvane());
    setWindowTitle(QStringLiteral("Orvane ") + TAplicacao::versao());

    montarCabecalho();

    // Stands in for tabs. The order of addWidget fixes the indices that pagina() and exibirPagina
    // use: 0 log, 1 configuration.
    fNbFIS = criar<QStackedWidget>(this, "nbFIS");
    fNbFIS->setGeometry(0, 90, 788, 426);
    auto* log = criar<QWidget>(fNbFIS, "LOG");
    auto* cfg = criar<QWidget>(fNbFIS, "Config");
    fNbFIS->addWidget(log);
    fNbFIS->addWidget(cfg);
    // A press on either page stops the blinking through eventFilter.
    log->installEventFilter(this);
    cfg->installEventFilter(this);
    montarPaginaLog(log);
    montarPaginaConfig(cfg);
    montarStatus();

    fTmPisca = new QTimer(this);
    fTmPisca->setObjectName(QStringLiteral("tmPisca"));
    // One tick per second, each handled by tmPiscaTimer.
    fTmPisca->setInterval(1000);
    connect(fTmPisca, &QTimer::timeout, this, &TfrOrvane::tmPiscaTimer);

    // Centred on the screen.
    if (QScreen* tela = QGuiApplication::primaryScreen()) {
        QRect area = tela->availableGeometry();
        // Places the top-left corner so the 788 by 535 window is centred in the available area,
        // which leaves out taskbars. With no primary screen the window keeps its default position.
        move(area.center() - QPoint(LARGURA / 2, ALTURA / 2));
    }

    // Last, because it fills every widget built above with the shell's values.
    ligarAplicacao();
}

TfrOrvane::~TfrOrvane() {
    // The shell outlives the window: it must stop writing into the box and opening dialogs over
    // a window that is gone.
    fApp.setLogView(nullptr);
    // Only a TDialogosQt holds a parent window to drop; other dialog implementations are left as
    // they are.
    if (auto* d = dynamic_cast<TDialogosQt*>(&fApp.dialogos())) d->setJanela(nullptr);
}

void TfrOrvane::montarCabecalho() {
    auto* cab = criar<QLabel>(this, "imgCabecalho");
    cab->setGeometry(0, 0, LARGURA, 80);
    cab->setPixmap(imagemCabecalho(LARGURA, 80));

    auto* logo = criar<QLabel>(this, "imgLogo");
    logo->setGeometry(11, 21, 170, 39);
    logo->setPixmap(imagemLogo(170, 39));
    // Screen readers announce the logo image by this name and subtitle.
    logo->setAccessibleName(QStringLiteral("Orvane, ") + subtituloLogo());

    auto* div = criar<QFrame>(this, "shDivTop");
    div->setGeometry(0, 80, LARGURA, 5);
    pintarFundo(div, Qt::white);

    rotulo(this, "lbOrvane", QStringLiteral("Orvane"), fonteBlack(18), 619, 12);
    rotulo(this, "lbVersao", QStringLiteral("v") + TAplicacao::versao(), fonte(10, true), 728, 25,
           kCinzaMedio);

    fLbExibeAmbiente = criar<QLabel>(this, "lbExibeAmbiente");
    fLbExibeAmbiente->setFont(fonte(12, true));
    corTexto(fLbExibeAmbiente, Qt::white);
    fLbExibeAmbiente->setAlignment(Qt::AlignRight | Qt::AlignTop);
    fLbExibeAmbiente->setGeometry(314, 47, 466, 25);
    // Placeholder text until ligarAplicacao shows the shell's text through exibirEmissor.
    fLbExibeAmbiente->setText(QStringLiteral("Número de identificação do emissor 000"));
}

void TfrOrvane::montarPaginaLog(QWidget* p) {
    // Panels stack 66 px apart on the left column: the counters at y 8, 74 and 140, each 54 high
    // with 12 px gaps, then the health panel at 203 and the start panel at 277.
    fLbCFE_Emitidos =
        painelContador(p, "pnTCFE_Emitidos", "lbTCFE_Emitidos",
                       QStringLiteral("Cupons emitidos hoje"), "lbCFE_Emitidos",
                       QStringLiteral("0"), 8, fonteBlack(17), Qt::AlignRight | Qt::AlignVCenter);
    fLbCFE_Cancelados =
        painelContador(p, "pnCFE_Cancelados", "lbTCFE_Cancelados",
                       QStringLiteral("Cupons cancelados hoje"), "lbCFE_Cancelados",
                       QStringLiteral("0"), 74, fonteBlack(17), Qt::AlignRight | Qt::AlignVCenter);
    fLbUltimoDOC = painelContador(
        p, "pnTUltimoCupom", "lbTUltimoCupom", QStringLiteral("Ultimo documento emitido"),
        "lbUltimoDOC", QStringLiteral("0"), 140, fonteBlack(17), Qt::AlignRight | Qt::AlignVCenter);
    montarSaude(p);
    fLbInicio = painelContador(p, "pnInicio", "lbTInicio", QStringLiteral("Início das atividades"),
                               "lbInicio", QStringLiteral("00/00/0000 as 00:00:00"), 277,
                               fonteBlack(10, true), Qt::AlignHCenter | Qt::AlignBottom);

    fBtAtivaDesativa = criar<QPushButton>(p, "btAtivaDesativa");
    fBtAtivaDesativa->setGeometry(12, 344, 184, 71);
    fBtAtivaDesativa->setText(QStringLiteral("Ativar"));
    fBtAtivaDesativa->setFont(fonte(14, true));
    fBtAtivaDesativa->setDefault(true);
    fBtAtivaDesativa->setAutoDefault(true);

    auto* pn = criar<QFrame>(p, "pnLOG");
    pn->setGeometry(208, 7, 568, 378);
    // Fills its panel. The shell writes into it only after ligarAplicacao passes it on with
    // setLogView.
    fMemLOG = criar<TMemLog>(pn, "memLOG");
    fMemLOG->setGeometry(0, 0, 568, 378);
    fMemLOG->setFont(fonte(8));
    QPalette pal = fMemLOG->palette();
    pal.setColor(QPalette::Base, kPrata);
    pal.setColor(QPalette::Text, Qt::black);
    fMemLOG->setPalette(pal);

    fLbConfiguracoes = rotulo<TLabelClicavel>(p, "lbConfiguracoes", QStringLiteral("Configurações"),
                                              fonte(12), 210, 397);
    // rotulo already sized the label for the plain font, so it is sized again after underlining.
    QFont sub = fLbConfiguracoes->font();
    sub.setUnderline(true);
    fLbConfiguracoes->setFont(sub);
    fLbConfiguracoes->adjustSize();
    fLbConfiguracoes->tornarLink();
    // Dimmed while processing is on: then it opens nothing.
    QPalette palLink = fLbConfiguracoes->palette();
    palLink.setColor(QPalette::Disabled, QPalette::WindowText, kCinzaMedio);
    fLbConfiguracoes->setPalette(palLink);

    rotulo(p, "lbMonitoramento", QStringLiteral("Painel de monitoramento"), fonte(14, true), 543,
           393);
}

void TfrOrvane::montarPaginaConfig(QWidget* p) {
    auto* pn = criar<QFrame>(p, "pnConfig");
    pn->setGeometry(0, 0, 788, 361);
    pintarFundo(pn, kMarinho);
    corTexto(pn, Qt::white);

    fEdECF = criar<QLineEdit>(pn, "edECF");
    fEdECF->setFont(fonte(16));
    fEdECF->setText(QStringLiteral("1"));
    // The height follows the edit's own size hint at the 16-point font.
    fEdECF->setGeometry(12, 40, 49, fEdECF->sizeHint().height());
    // The caption sits above the edit, as a labelled edit places it.
    auto* cap = rotulo(pn, "edECF_rotulo", QStringLiteral("Código de identificação do emissor"),
                       fonte(16), 12, 0);
    // Moved once the caption's height is known, so its bottom sits 3 px above the edit: a caption
    // h px high gets its top at 37 − h.
    cap->move(12, 40 - cap->height() - 3);
    cap->setBuddy(fEdECF);

    rotulo(pn, "edObsAmbiente", QStringLiteral("(1, 2, 3...)"), fonte(12), 76, 43);

    // Each option pairs a checkbox that has no text with a separate clickable caption; ck points
    // at the member field that receives the new checkbox.
    struct Opcao {
        QCheckBox** ck;
        const char* nomeCk;
        const char* nomeLb;
        QString texto;
        int xCk, yCk, xLb, yLb;
    };
    const Opcao opcoes[] = {
        {&fCkDesativaBackup, "ckDesativaBackup", "lbDesativaBackup",
         QStringLiteral("Desativar backup automático"), 12, 90, 33, 87},
        {&fCkPrimeiroPlano, "ckPrimeiroPlano", "lbPrimeiroPlano",
         QStringLiteral("Exibir sempre em primeiro plano"), 11, 131, 33, 128},
        {&fCkIniciarAtivo, "ckIniciarAtivo", "lbIniciarAtivo", QStringLiteral("Iniciar ativo"), 10,
         172, 32, 169},
    };
    for (const Opcao& o : opcoes) {
        auto* ck = criar<QCheckBox>(pn, o.nomeCk);
        // An indicator of the captions' height, not the platform's small default.
        ck->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 18px; height: 18px; }"));
        ck->adjustSize();
        ck->move(o.xCk, o.yCk);
        *o.ck = ck;
        auto* lb = rotulo<TLabelClicavel>(pn, o.nomeLb, o.texto, fonte(14), o.xLb, o.yLb);
        lb->setBuddy(ck);
        // Clicking the caption toggles its checkbox, since the checkbox carries no text of its
        // own.
        lb->aoClicar = [ck] { ck->toggle(); };
    }

    // The buttons lie on the page itself, below the 361 px panel, at y 375.
    auto* conf = criar<QPushButton>(p, "btCfgConfirmar");
    conf->setGeometry(12, 375, 161, 40);
    conf->setText(QStringLiteral("Confirmar"));
    conf->setFont(fonte(14, true)); // as "Ativar" on the monitoring page
    auto* canc = criar<QPushButton>(p, "btCfgCancelar");
    canc->setGeometry(179, 375, 161, 40);
    canc->setText(QStringLiteral("Cancelar"));
    canc->setFont(fonte(14, true));
    rotulo(p, "lbConfig", QStringLiteral("Configurações"), fonte(14, true), 637, 393);

    connect(conf, &QPushButton::clicked, this, [this] {
        // The shell may refuse the configuration; the window then stays on page 1 with what was
        // typed.
        if (fApp.confirmarConfiguracoes(configDigitada())) exibirPagina(0);
    });
    connect(canc, &QPushButton::clicked, this, [this] {
        // Cancelling always returns to the log page, whatever the shell does with the typed
        // values.
        fApp.cancelarConfiguracoes(configDigitada());
        exibirPagina(0);
    });
}

// Between the counters and the start panel: a coloured light and the worst condition; the
// tooltip has every condition with what to do.
void TfrOrvane::montarSaude(QWidget* p) {
    fPnSaude = criar<QFrame>(p, "pnSaude");
    fPnSaude->setGeometry(12, 203, 184, 66);
    pintarFundo(fPnSaude, kPainel);
    auto* t = criar<QLabel>(fPnSaude, "lbTSaude");
    t->setText(QStringLiteral("Saúde do SAT"));
    t->setFont(fonte(8));
    corTexto(t, Qt::white);
    t->setGeometry(5, 5, 174, 14);
    // A 14 px square that exibirSaude turns into a round light through a 7 px border radius.
    fLbSaudeCor = criar<QLabel>(fPnSaude, "lbSaudeCor");
    fLbSaudeCor->setGeometry(5, 23, 14, 14);
    fLbSaude = criar<QLabel>(fPnSaude, "lbSaude");
    fLbSaude->setFont(fonte(8, true));
    corTexto(fLbSaude, Qt::white);
    fLbSaude->setWordWrap(true);
    fLbSaude->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Word wrap lets a long condition take several lines in the 42 px left below the caption.
    fLbSaude->setGeometry(24, 21, 155, 42);
}

void TfrOrvane::exibirSaude() {
    // Levels 0, 1 and 2 pick green, amber and red; any other level from nivelSaude shows grey.
    static const QColor cores[] = {QColor(0, 170, 0), QColor(255, 176, 0), QColor(220, 0, 0)};
    const int nivel = fApp.nivelSaude();
    const QColor cor = nivel >= 0 && nivel <= 2 ? cores[nivel] : kCinzaMedio;
    fLbSaudeCor->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid white; "
                                              "border-radius: 7px;")
                                   .arg(cor.name()));
    // The level is also kept as a dynamic property on the light, readable with property("nivel").
    fLbSaudeCor->setProperty("nivel", nivel);
    fLbSaude->setText(fApp.textoSaude());
    // As rich text the tooltip wraps its long lines instead of running off the screen.
    fPnSaude->setToolTip(QStringLiteral("<p>") +
                         fApp.dicaSaude().toHtmlEscaped().replace(QStringLiteral("\n"),
                                                                  QStringLiteral("<br>")) +
                         QStringLiteral("</p>"));
}

void TfrOrvane::montarStatus() {
    auto* sb = criar<QFrame>(this, "sbpRot");
    // The strip covers the bottom 19 px: y 516 to 535.
    sb->setGeometry(0, ALTURA - 19, LARGURA, 19);
    pintarFundo(sb, QColor(240, 240, 240));
    corTexto(sb, Qt::black);
    fStatus0 = criar<QLabel>(sb, "sbpRot_0");
    fStatus0->setGeometry(0, 0, 500, 19);
    fStatus0->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    fStatus0->setText(QStringLiteral(" Orvane - integração fiscal SAT CF-e para o Vendara"));
    fStatus1 = criar<QLabel>(sb, "sbpRot_1");
    // The last panel is 50 px wide but, as the platform draws a status bar's last panel, it
    // reaches the right edge; its text sits there, clear of the heartbeat bar.
    fStatus1->setGeometry(500, 0, LARGURA - 500, 19);
    fStatus1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    fStatus1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The heartbeat bar is a child of the window, not of the strip, and is raised above it. Its
    // range 0 to 5 matches the clamp in exibirPulsacao.
    fProgressBar1 = criar<QProgressBar>(this, "ProgressBar1");
    fProgressBar1->setGeometry(543, 520, 68, 12);
    fProgressBar1->setRange(0, 5);
    fProgressBar1->setValue(0);
    fProgressBar1->setTextVisible(false);
    QPalette pal = fProgressBar1->palette();
    pal.setColor(QPalette::Highlight, Qt::blue);
    fProgressBar1->setPalette(pal);
    fProgressBar1->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid gray; background: white; }"
                       "QProgressBar::chunk { background-color: rgb(0,0,255); }"));
    fProgressBar1->raise();
}

void TfrOrvane::ligarAplicacao() {
    auto& app = fApp;
    // From here on the shell's Qt dialogs open with this window as their parent.
    if (auto* d = dynamic_cast<TDialogosQt*>(&app.dialogos())) d->setJanela(this);
    // The log box reports through these callbacks: aoPiscar asks the shell to start blinking, and
    // aoMostrarMensagem shows a message box without an icon.
    fMemLOG->aoPiscar = [&app] { app.piscar(true); };
    fMemLOG->aoMostrarMensagem = [&app](const std::string& texto) {
        app.dialogos().mensagem(texto, TTipoDialogo::Caixa);
    };
    // Focusing the log box counts as the operator having seen the alert.
    connect(fMemLOG, &TMemLog::focoRecebido, this, &TfrOrvane::pararPiscar);
    app.setLogView(fMemLOG);

    connect(&app, &TAplicacao::estadoMudou, this, &TfrOrvane::exibirEstado);
    connect(&app, &TAplicacao::statusMudou, this, &TfrOrvane::exibirStatus);
    connect(&app, &TAplicacao::contadoresMudaram, this, &TfrOrvane::exibirContadores);
    connect(&app, &TAplicacao::emissorMudou, this, &TfrOrvane::exibirEmissor);
    connect(&app, &TAplicacao::pulsou, this, &TfrOrvane::exibirPulsacao);
    connect(&app, &TAplicacao::piscarMudou, this, &TfrOrvane::piscar);
    connect(&app, &TAplicacao::paginaMudou, this, &TfrOrvane::exibirPagina);
    connect(&app, &TAplicacao::primeiroPlanoMudou, this, &TfrOrvane::aplicarPrimeiroPlano);
    connect(&app, &TAplicacao::saudeMudou, this, &TfrOrvane::exibirSaude);
    // Closing at the shell's request skips asking it again: fFecharLiberado makes closeEvent
    // accept at once.
    connect(&app, &TAplicacao::fecharAgora, this, [this] {
        fFecharLiberado = true;
        close();
    });

    connect(fBtAtivaDesativa, &QPushButton::clicked, this, [&app] { app.acaoAtivarDesativar(); });
    // The shell decides whether configuration may open; only then is page 1 shown.
    fLbConfiguracoes->aoClicar = [this, &app] {
        if (app.abrirConfiguracoes()) exibirPagina(1);
    };

    // What the shell holds at start.
    fLbInicio->setText(app.textoInicio());
    exibirStatus(app.textoStatus());
    exibirEmissor(app.textoEmissor());
    const TContadores& c = app.estado().contadores;
    exibirContadores(c.emitidos, c.cancelados, c.ultimoDocumento);
    exibirEstado(app.ativo());
    exibirPulsacao(app.pulsacao());
    exibirSaude();
    preencherConfig(app.configLocal());
    // The window always starts on the log page.
    exibirPagina(0);
}

void TfrOrvane::preencherConfig(const TConfigLocal& cfg) {
    fEdECF->setText(QString::fromStdString(cfg.emissor));
    fCkDesativaBackup->setChecked(cfg.desativaBackup);
    fCkPrimeiroPlano->setChecked(cfg.primeiroPlano);
    fCkIniciarAtivo->setChecked(cfg.iniciarAtivo);
}

TConfigLocal TfrOrvane::configDigitada() const {
    TConfigLocal cfg;
    // The issuer code is passed on as typed; nothing checks it here.
    cfg.emissor = fEdECF->text().toStdString();
    cfg.desativaBackup = fCkDesativaBackup->isChecked();
    cfg.primeiroPlano = fCkPrimeiroPlano->isChecked();
    cfg.iniciarAtivo = fCkIniciarAtivo->isChecked();
    return cfg;
}

int TfrOrvane::pagina() const {
    return fNbFIS->currentIndex();
}

bool TfrOrvane::piscando() const {
    // Blinking is on exactly while the timer runs.
    return fTmPisca->isActive();
}

void TfrOrvane::exibirEmissor(const QString& texto) {
    fLbExibeAmbiente->setText(texto);
}

void TfrOrvane::exibirStatus(const QString& texto) {
    fStatus1->setText(texto);
}

void TfrOrvane::exibirContadores(int emitidos, int cancelados, int ultimoDocumento) {
    fLbCFE_Emitidos->setText(QString::number(emitidos));
    fLbCFE_Cancelados->setText(QString::number(cancelados));
    fLbUltimoDOC->setText(QString::number(ultimoDocumento));
}

void TfrOrvane::exibirEstado(bool ativo) {
    fBtAtivaDesativa->setText(ativo ? QStringLiteral("Desativar") : QStringLiteral("Ativar"));
    // While processing is on, the configuration link is disabled, so it neither opens anything nor
    // shows the pointing hand.
    fLbConfiguracoes->setEnabled(!ativo);
}

void TfrOrvane::exibirPagina(int pagina) {
    // Indices outside the stacked widget's pages are ignored, and the current page stays.
    if (pagina >= 0 && pagina < fNbFIS->count()) fNbFIS->setCurrentIndex(pagina);
}

void TfrOrvane::exibirPulsacao(int posicao) {
    // Positions are clamped to the bar's 0 to 5 range: 7 shows as 5 and −1 as 0.
    fProgressBar1->setValue(qBound(0, posicao, 5));
}

void TfrOrvane::piscar(bool ligar) {
    if (ligar) {
        // QTimer::start would restart a running timer, so it is started only when idle, which
        // keeps the running tick's phase.
        if (!fTmPisca->isActive()) fTmPisca->start();
    } else {
        fTmPisca->stop();
    }
}

void TfrOrvane::tmPiscaTimer() {
    // Each tick flashes the taskbar entry for most of a second, so that it blinks while an
    // error is pending and is back to normal within a second once it is not.
    if (fApp.estado().lSAT_MsgErro) QApplication::alert(this, 800);
}

void TfrOrvane::pararPiscar() {
    // Leaves the stopping to the shell's piscar. It asks nothing when there is neither an error
    // pending nor a running timer.
    if (fApp.estado().lSAT_MsgErro || fTmPisca->isActive()) fApp.piscar(false);
}

void TfrOrvane::aplicarPrimeiroPlano(bool ligado) {
    // Skips the change when the window already exists with the wanted flag, because setWindowFlag
    // on a created window hides it. Before creation the flag is simply set and nothing is shown.
    if (testAttribute(Qt::WA_WState_Created) &&
        windowFlags().testFlag(Qt::WindowStaysOnTopHint) == ligado)
        return;
    const bool visivel = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, ligado);
    if (visivel) show(); // changing the flags hides the window
}

bool TfrOrvane::event(QEvent* e) {
    // The first display starts processing when "Iniciar ativo" is ticked: the first activation,
    // or the first showing where nothing activates the window (no window manager, another
    // program in front). Later activations come from dialogs closing over the window and must
    // not start or stop processing.
    if (fPrimeiraAtivacao && (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)) {
        fPrimeiraAtivacao = false;
        // The base class handles the event first; aoExibir then runs from the event loop, once the
        // showing or activation has finished.
        const bool r = QWidget::event(e);
        QTimer::singleShot(0, this, [this] { fApp.aoExibir(); });
        return r;
    }
    return QWidget::event(e);
}

void TfrOrvane::closeEvent(QCloseEvent* e) {
    // The first accepted close sets fFecharLiberado, so a later close goes through without asking
    // the shell again.
    if (fFecharLiberado || fApp.pedidoFechar()) {
        fFecharLiberado = true;
        e->accept();
    } else {
        e->ignore();
    }
}

void TfrOrvane::mousePressEvent(QMouseEvent* e) {
    // Other buttons keep the default handling.
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    pararPiscar();
    // The body drags the window, as its title bar would.
    if (QWindow* janela = windowHandle()) janela->startSystemMove();
    e->accept();
}

bool TfrOrvane::eventFilter(QObject* alvo, QEvent* e) {
    // The press is never swallowed: the page still receives it after the blinking stops.
    if (e->type() == QEvent::MouseButtonPress &&
        (alvo == fNbFIS->widget(0) || alvo == fNbFIS->widget(1)))
        pararPiscar();
    return QWidget::eventFilter(alvo, e);
}

} // namespace orv
