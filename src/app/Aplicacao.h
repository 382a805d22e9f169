#pragma once
// The application shell without a window: it owns the activity log, the data module, the SAT
// component and the workers, keeps the process-wide state, and carries out the operator's
// actions (start/stop, close, the configuration page) and the polling tick. The window (or the
// headless run) shows what the signals say and forwards clicks; every rule lives here, so tests
// call the actions and the tick directly.
//
// Main thread only. Workers hand their passes to the main thread through executor().

#include "app/ConfigLocal.h"
#include "app/OperacoesFiscais.h"
#include "fiscal/Ambiente.h"
#include "support/Log.h"
#include "workers/Trabalhador.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QTimer;

namespace orv {

class TOrvane_DataModule;
class TOrvSAT;
class TThTest;
class TExecutorQt;

class TAplicacao : public QObject {
    Q_OBJECT
public:
    // Builds a worker for the shell (the backup and error workers come from their own library).
    using TFabricaTrabalhador =
        std::function<std::unique_ptr<TTrabalhador>(TAmbiente&, TExecutorPrincipal&)>;

    // `pastaBase`: the program folder (a trailing delimiter is added); `dialogos` answers the
    // operator's dialogs; `view` is the log box (none: the daily file only). Runs the start-up
    // steps that need no window: development flag, start moment, local settings (a failure to
    // read them is shown in a message box and the design values stay).
    TAplicacao(std::string pastaBase, TDialogos& dialogos, TLogView* view = nullptr,
               QObject* parent = nullptr);
    ~TAplicacao() override;

    // The parts it owns and the state, for the window and tests.
    TEstadoProcesso& estado() { return fEstado; }
    const TEstadoProcesso& estado() const { return fEstado; }
    TSatLog& log() { return *fLog; }
    TOrvane_DataModule& dm() { return *fDM; }
    TOrvSAT& sat() { return *fSAT; }
    TAmbiente& ambiente() { return *fAmbiente; }
    TDialogos& dialogos() { return fDialogos; }
    TExecutorPrincipal& executor();
    void setLogView(TLogView* view);

    // The fiscal entry points (the real ones unless a test puts in its own).
    void setOperacoes(TOperacoesFiscais ops);
    // The backup and error workers, started after the test responder and stopped after it.
    // Unset: that worker is not run.
    void setFabricaBackup(TFabricaTrabalhador f) { fFabricaBackup = std::move(f); }
    void setFabricaErro(TFabricaTrabalhador f) { fFabricaErro = std::move(f); }
    // Interval of the test responder (tests shorten it).
    void setIntervaloTeste(std::chrono::milliseconds intervalo) { fIntervaloTeste = intervalo; }
    // Interval of the polling timer tmOper (1000 ms; measuring runs shorten it).
    void setIntervaloOper(std::chrono::milliseconds intervalo);
    // Whether the backup still has something to send (the headless run waits for it before
    // ending on an empty queue). Unset: nothing.
    void setBackupPendente(std::function<bool(TAmbiente&)> f) { fBackupPendente = std::move(f); }
    bool backupPendente() { return fBackupPendente && fBackupPendente(*fAmbiente); }
    // A deactivation asked while busy waits for the work under it to end.
    bool inativacaoPendente() const { return fInativarPendente; }

    // ---- what the window shows
    static QString versao(); // "1.0.012"
    bool ativo() const { return fAtivo; }
    bool timerAtivo() const; // tmOper enabled
    bool emTick() const { return fEmTick; }
    QString textoStatus() const;      // "Orvane inativo" / "Orvane ativo" (with its blank)
    QString textoEmissor() const;     // "Número de identificação do emissor 007"
    QString textoInicio() const;      // "dd/mm/yyyy as hh:mm:ss" of the start
    QString textoBotao() const;       // "Ativar" / "Desativar"
    TConfigLocal configLocal() const; // the settings as they stand now
    int pulsacao() const;             // heartbeat 0..5 of the test responder
    // The workers running now (for the window and tests).
    TThTest* trabalhadorTeste() const;
    TTrabalhador* trabalhadorBackup() const { return fBackup.get(); }
    TTrabalhador* trabalhadorErro() const { return fErro.get(); }

    // ---- the operator's actions
    // The start/stop button: deactivates (asking) when active, else activates.
    void acaoAtivarDesativar();
    // The window was shown: with "Iniciar ativo" the first showing starts processing (later
    // showings do nothing). True when it started.
    bool aoExibir();
    // Activation steps; true when processing is on at the end.
    bool ativar();
    bool lerConfigSAT();
    bool verificarVersaoVD();
    // Deactivation; with `perguntar` the operator confirms first. False when refused. Asked
    // while a pass of a worker or a tick runs under it, the deactivation is done as soon as that
    // ends.
    bool fisInativar(bool perguntar);
    // The window asks to close. True: close now. While sending: false, silently. Active and idle:
    // asks; Yes deactivates and closes. When the deactivation has to wait for a tick or a pass
    // in progress, false is returned and fecharAgora() is emitted once it is done.
    bool pedidoFechar();

    // The configuration page: asks the access code (true: show the page); confirming stores
    // the values in Orvane.ini and applies them; cancelling keeps them for this run only.
    bool abrirConfiguracoes();
    bool confirmarConfiguracoes(const TConfigLocal& cfg);
    void cancelarConfiguracoes(const TConfigLocal& cfg);
    // Orvane.ini → state (false: the error was shown and the state kept); state → Orvane.ini.
    bool carregarIni();
    bool gravarIni();
    std::string arquivoIniLocal() const;

    // ---- the polling loop
    // Opens the queue statement of a cycle on qryProcessa; true when it returned rows.
    bool selecionarFila(int ciclo, std::string& cError);
    // One tick (tmOper); tests call it directly.
    void tmOperTimer();
    // Blinking on/off (lSAT_MsgErro).
    void piscar(bool ligar);

signals:
    void estadoMudou(bool ativo);           // processing on/off (button, status, page label)
    void statusMudou(const QString& texto); // status panel text
    void contadoresMudaram(int emitidos, int cancelados, int ultimoDocumento);
    void emissorMudou(const QString& texto); // header label
    void pulsou(int posicao);                // heartbeat (delivered on the main thread)
    void piscarMudou(bool ligado);           // blinking on/off
    void paginaMudou(int pagina);            // 0 log, 1 settings
    void primeiroPlanoMudou(bool ligado);    // stay-on-top applied on confirm
    void fecharAgora();                      // a close that had to wait can go on now

private:
    // Called through queued invocations by name from the worker threads: they carry no data,
    // what they deliver waits behind a mutex of ours.
    Q_INVOKABLE void servirPassos();
    Q_INVOKABLE void entregarPulsos();

    void exibirStatus(const std::string& texto);
    void exibirEmissor();
    void iniciarTrabalhadores();
    void pararTrabalhadores();
    void desativacaoAutomatica(const std::string& cMsg, bool lGravarErro = true);
    void inativarAgora();
    void executarPendentes();
    bool podeParar() const;

    TEstadoProcesso fEstado;
    TDialogos& fDialogos;
    TOperacoesFiscais fOps;
    std::unique_ptr<TLogView> fVisao; // between the log and the window's box
    std::unique_ptr<TSatLog> fLog;
    std::unique_ptr<TOrvane_DataModule> fDM;
    std::unique_ptr<TOrvSAT> fSAT;
    std::unique_ptr<TAmbiente> fAmbiente;
    std::unique_ptr<TExecutorQt> fExecutor;
    std::unique_ptr<TTrabalhador> fTeste, fBackup, fErro;
    TFabricaTrabalhador fFabricaBackup, fFabricaErro;
    std::function<bool(TAmbiente&)> fBackupPendente;
    std::chrono::milliseconds fIntervaloTeste{1300};
    QTimer* fTmOper = nullptr;
    std::mutex fMutexPulsos;
    std::deque<int> fPulsos; // heartbeat positions not yet delivered to the window

    bool fAtivo = false;
    bool fEmTick = false;
    bool fExibido = false;
    bool fInativarPendente = false;
    bool fInativando = false;
    bool fFecharPendente = false;
    std::string fInicio;
    std::string fStatus = "Orvane inativo";
};

} // namespace orv
