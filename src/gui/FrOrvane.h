#pragma once
// The main window frOrvane: header, the monitoring page (counters, start/stop button, log box)
// and the configuration page, switched without tabs, and the status bar. It shows what the shell
// reports through its signals and forwards the operator's actions to it; no rule of the
// program lives here.

#include "app/ConfigLocal.h"

#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace orv {

class TAplicacao;
class TMemLog;

// A label that answers a click (the configuration link, the option captions).
class TLabelClicavel;

class TfrOrvane : public QWidget {
    Q_OBJECT
public:
    // Binds to the shell: its log goes to this window's box and its dialogs open over it.
    explicit TfrOrvane(TAplicacao& app, QWidget* parent = nullptr);
    ~TfrOrvane() override;

    static constexpr int LARGURA = 788;
    static constexpr int ALTURA = 535;

    TMemLog& memLOG() { return *fMemLOG; }
    // The page shown: 0 log, 1 configuration.
    int pagina() const;
    // The configuration page's controls as they stand.
    TConfigLocal configDigitada() const;
    // Blinking state as the window runs it (tmPisca).
    bool piscando() const;

public slots:
    void exibirEmissor(const QString& texto);
    void exibirStatus(const QString& texto);
    void exibirContadores(int emitidos, int cancelados, int ultimoDocumento);
    void exibirEstado(bool ativo);
    void exibirPagina(int pagina);
    void exibirPulsacao(int posicao);
    void piscar(bool ligar);
    void aplicarPrimeiroPlano(bool ligado);
    // The SAT's health indicator, from the shell's level and texts.
    void exibirSaude();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* alvo, QEvent* e) override;

private:
    void montarCabecalho();
    void montarPaginaLog(QWidget* pagina);
    void montarPaginaConfig(QWidget* pagina);
    void montarStatus();
    void montarSaude(QWidget* pagina);
    void ligarAplicacao();
    void preencherConfig(const TConfigLocal& cfg);
    void pararPiscar();
    void tmPiscaTimer();

    TAplicacao& fApp;
    QStackedWidget* fNbFIS = nullptr;
    TMemLog* fMemLOG = nullptr;
    QLabel* fLbExibeAmbiente = nullptr;
    QLabel* fLbCFE_Emitidos = nullptr;
    QLabel* fLbCFE_Cancelados = nullptr;
    QLabel* fLbUltimoDOC = nullptr;
    QLabel* fLbInicio = nullptr;
    QPushButton* fBtAtivaDesativa = nullptr;
    TLabelClicavel* fLbConfiguracoes = nullptr;
    QLineEdit* fEdECF = nullptr;
    QCheckBox* fCkDesativaBackup = nullptr;
    QCheckBox* fCkPrimeiroPlano = nullptr;
    QCheckBox* fCkIniciarAtivo = nullptr;
    QLabel* fStatus0 = nullptr;
    QLabel* fStatus1 = nullptr;
    QProgressBar* fProgressBar1 = nullptr;
    QTimer* fTmPisca = nullptr;
    QFrame* fPnSaude = nullptr;
    QLabel* fLbSaudeCor = nullptr;
    QLabel* fLbSaude = nullptr;
    bool fPrimeiraAtivacao = true;
    bool fFecharLiberado = false;
};

} // namespace orv
