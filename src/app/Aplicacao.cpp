/*
 * Drives the fiscal processing of one emitter inside a Qt event loop. Activation reads the device
 * row and the POS settings from the database, takes the emitter's lock, loads today's counters and
 * starts the test, backup and error workers; a one-second timer then polls the sale queue. Ticks
 * step through four cycles, and rows of cycles 0 and 1 go to the issuing and cancelling callbacks
 * of TOperacoesFiscais. Workers hand their passes to the main thread through TExecutorQt, which
 * posts a queued call to servirPassos. A deactivation, whether asked by the operator, by closing
 * or forced by an incompatible version or a lost lock, runs at once only when no send, tick,
 * worker pass or other deactivation is under way; otherwise it is flagged, and executarPendentes
 * carries it out when that work ends.
 */
#include "app/Aplicacao.h"

#include "db/DataModule.h"
#include "db/SqlTexto.h"
#include "sat/OrvSAT.h"
#include "support/Arquivos.h"
#include "support/DataHora.h"
#include "support/Formatacao.h"
#include "support/Substituicoes.h"
#include "support/Texto.h"
#include "workers/ThTest.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <filesystem>
#include <map>

namespace orv {

// Passes of the workers reach the main thread through Qt's event loop: a queued wake-up runs
// the passes waiting. After the outermost pass a deactivation that had to wait is carried out.
class TExecutorQt : public TFilaPrincipal {
public:
    explicit TExecutorQt(TAplicacao& app) : fApp(app) {}
    void servirPendentes() override {
        TFilaPrincipal::servirPendentes();
        if (!emPasso() && fAposPassos) fAposPassos();
    }
    // Set to executarPendentes by the application and cleared in its destructor before the last
    // drain, so no deactivation runs during teardown.
    std::function<void()> fAposPassos;

protected:
    // May be called from a worker's thread; invokeMethod by name needs servirPassos to be a slot
    // or invokable, and the queued connection runs it later on the application's event loop.
    void avisar() override {
        QMetaObject::invokeMethod(&fApp, "servirPassos", Qt::QueuedConnection);
    }

private:
    TAplicacao& fApp;
};

namespace {

// Stands between the log and the window's box: a red line also marks the error as pending.
class TVisaoShell : public TLogView {
public:
    TVisaoShell(TAplicacao& app) : fApp(app) {}
    // Null when there is no window box; lines are then reported as written and the count stays 0.
    TLogView* destino = nullptr;
    int linhas() const override { return destino ? destino->linhas() : 0; }
    void limpar() override {
        if (destino) destino->limpar();
    }
    bool adicionarLinha(const std::string& linha, TColor cor) override {
        return destino ? destino->adicionarLinha(linha, cor) : true;
    }
    void piscar() override {
        fApp.piscar(true);
        if (destino) destino->piscar();
    }
    void processarEventos() override {
        if (destino) destino->processarEventos();
    }
    void mostrarMensagem(const std::string& texto) override {
        if (destino) destino->mostrarMensagem(texto);
    }

private:
    TAplicacao& fApp;
};

// Turns the model code of the device row into the name logged on activation; any code outside the
// table gives "Não definido".
const char* nomeMarca(const std::string& codigo) {
    static const std::map<std::string, const char*> marcas = {
        {"1", "Dimep"},  {"2", "Bematech"}, {"3", "Elgin"},  {"4", "Sweda"},     {"5", "Tanca"},
        {"6", "Daruma"}, {"7", "Epson"},    {"8", "Nitere"}, {"9", "ControlID"},
    };
    auto it = marcas.find(codigo);
    return it == marcas.end() ? "Não definido" : it->second;
}

// Lowest executable number of the Windows POS the tick accepts; it is checked for each queued row,
// and a lower number deactivates processing.
constexpr int EXECUTAVEL_MINIMO_VD_WIN = 129;
// Compared as text in verificarVersaoVD, whose dialog repeats this number in its message, so both
// change together.
constexpr std::string_view VERSAO_MINIMA_VD = "3.12.168";

} // namespace

// ---------------------------------------------------------------------------------------------

TAplicacao::TAplicacao(std::string pastaBase, TDialogos& dialogos, TLogView* view, QObject* parent)
    : QObject(parent), fDialogos(dialogos) {
    // The error_code overload keeps a failing check from throwing; the marker is looked for in the
    // working directory, not in pastaBase.
    std::error_code ec;
    fEstado.desenvolvimento = std::filesystem::exists("desenv.set", ec);
    const TDateTime inicio = agora();
    // pastaIni starts equal to the base folder; the tick builds each queue row's ini path from it.
    fEstado.pastaBase = incluirBarra(trim(pastaBase));
    fEstado.pastaIni = fEstado.pastaBase;
    fEstado.ciclo = 0;
    fEstado.cicloAtual = 0;
    fInicio =
        formatarDataHora("dd/mm/yyyy", inicio) + " as " + formatarDataHora("hh:nn:ss", inicio);

    // Build order follows use: the log needs the view, the data module needs the log, and
    // TAmbiente holds references to all of them, which is why the destructor tears down in
    // reverse.
    auto visao = std::make_unique<TVisaoShell>(*this);
    visao->destino = view;
    fVisao = std::move(visao);
    fLog = std::make_unique<TSatLog>(fEstado.pastaBase, fVisao.get());
    fDM = std::make_unique<TOrvane_DataModule>(*fLog, fEstado.pastaBase);
    fSAT = std::make_unique<TOrvSAT>();
    fSAT->Config().infCFe_versaoDadosEnt = 0.05;
    fSAT->Config().ide_numeroCaixa = 0;
    // Both keys are read from fEstado.config at every request, so they follow the latest
    // lerConfigSAT.
    fSAT->OnGetcodigoDeAtivacao = [this](std::string& chave) {
        chave = utf8ParaAnsi(fEstado.config.CFISCACTR);
    };
    fSAT->OnGetsignAC = [this](std::string& chave) {
        chave = utf8ParaAnsi(fEstado.config.CFISSACTR);
    };
    fSAT->OnGravarLog = [this](const std::string& linha, bool&) { fLog->satLogFiltro(linha); };
    fAmbiente = std::make_unique<TAmbiente>(TAmbiente{fEstado, *fDM, *fSAT, *fLog, fDialogos});
    fExecutor = std::make_unique<TExecutorQt>(*this);
    fExecutor->fAposPassos = [this] { executarPendentes(); };

    // Parented to the application, so Qt frees it; it is started by ativar and restarted at the
    // end of a tick.
    fTmOper = new QTimer(this);
    fTmOper->setInterval(1000);
    connect(fTmOper, &QTimer::timeout, this, [this] { tmOperTimer(); });

    fEstado.lSAT_MsgErro = false;
    fDM->estadoConexao = ESTADO_NUNCA;
    // When the local settings cannot be read, the error has already been shown and the emitter
    // label is not sent.
    if (carregarIni()) exibirEmissor();
}

TAplicacao::~TAplicacao() {
    // Reverse order of what was built: the timer, the workers (they use the rest), the SAT
    // component, the data module, the log.
    fTmOper->stop();
    // Workers go first because they use the environment, executor and SAT component freed below.
    fErro.reset();
    fBackup.reset();
    fTeste.reset();
    // The emitter lock is released here only if processing was still on; inativarAgora has
    // released it otherwise.
    if (fAtivo && fOps.liberarEmissor) fOps.liberarEmissor();
    // Cleared before the final drain, so passes still queued by workers run without setting off a
    // deactivation during teardown.
    fExecutor->fAposPassos = nullptr;
    fExecutor->servirPendentes();
    fExecutor.reset();
    fAmbiente.reset();
    fSAT.reset();
    fDM.reset();
    fLog.reset();
}

TExecutorPrincipal& TAplicacao::executor() {
    return *fExecutor;
}

void TAplicacao::setLogView(TLogView* view) {
    static_cast<TVisaoShell&>(*fVisao).destino = view;
}

void TAplicacao::setOperacoes(TOperacoesFiscais ops) {
    fOps = std::move(ops);
}

// ---- what the window shows

QString TAplicacao::versao() {
    return QString::fromUtf8(VERSAO_ORVANE.data(), VERSAO_ORVANE.size());
}
void TAplicacao::setIntervaloOper(std::chrono::milliseconds intervalo) {
    fTmOper->setInterval(static_cast<int>(intervalo.count()));
}

bool TAplicacao::timerAtivo() const {
    return fTmOper->isActive();
}
QString TAplicacao::textoStatus() const {
    return QString::fromStdString(fStatus + " ");
}
QString TAplicacao::textoEmissor() const {
    return QString::fromStdString(orv::textoEmissor(fEstado.emissor));
}
QString TAplicacao::textoInicio() const {
    return QString::fromStdString(fInicio);
}
QString TAplicacao::textoBotao() const {
    return fAtivo ? "Desativar" : "Ativar";
}

TConfigLocal TAplicacao::configLocal() const {
    TConfigLocal c;
    c.emissor = fEstado.emissor;
    c.desativaBackup = fEstado.desativaBackup;
    c.primeiroPlano = fEstado.primeiroPlano;
    c.iniciarAtivo = fEstado.iniciarAtivo;
    return c;
}

// Null while the test worker is not running; the cast holds because fTeste is only ever filled
// with a TThTest.
TThTest* TAplicacao::trabalhadorTeste() const {
    return static_cast<TThTest*>(fTeste.get());
}

int TAplicacao::pulsacao() const {
    auto* t = trabalhadorTeste();
    return t ? t->pulsacao() : 0;
}

void TAplicacao::exibirStatus(const std::string& texto) {
    fStatus = texto;
    emit statusMudou(textoStatus());
}

void TAplicacao::exibirEmissor() {
    emit emissorMudou(textoEmissor());
}

void TAplicacao::piscar(bool ligar) {
    // Emits only on a change, so the window gets one signal per switch however often this is
    // called.
    if (fEstado.lSAT_MsgErro == ligar) return;
    fEstado.lSAT_MsgErro = ligar;
    emit piscarMudou(ligar);
}

// ---- local settings

std::string TAplicacao::arquivoIniLocal() const {
    return fEstado.pastaBase + std::string(ARQUIVO_INI_LOCAL);
}

bool TAplicacao::carregarIni() {
    TConfigLocal cfg;
    std::string cError;
    // On failure a dialog is shown and fEstado keeps its previous values.
    if (!lerConfigLocal(arquivoIniLocal(), cfg, cError)) {
        fDialogos.mensagem(cError, TTipoDialogo::Erro);
        return false;
    }
    fEstado.emissor = cfg.emissor;
    fEstado.desativaBackup = cfg.desativaBackup;
    fEstado.primeiroPlano = cfg.primeiroPlano;
    fEstado.iniciarAtivo = cfg.iniciarAtivo;
    return true;
}

bool TAplicacao::gravarIni() {
    std::string cError;
    if (!gravarConfigLocal(arquivoIniLocal(), configLocal(), cError)) {
        fDialogos.mensagem(cError, TTipoDialogo::Erro);
        return false;
    }
    return true;
}

bool TAplicacao::abrirConfiguracoes() {
    if (fAtivo) return false; // the page is closed while processing is on
    auto digitada = fDialogos.entrada("Senha", "Digite a senha", true);
    if (!digitada || !senhaValida(*digitada)) {
        fDialogos.mensagem("Senha inválida !", TTipoDialogo::Erro);
        return false;
    }
    emit paginaMudou(1);
    return true;
}

bool TAplicacao::confirmarConfiguracoes(const TConfigLocal& cfg) {
    fEstado.emissor = cfg.emissor;
    fEstado.desativaBackup = cfg.desativaBackup;
    fEstado.primeiroPlano = cfg.primeiroPlano;
    fEstado.iniciarAtivo = cfg.iniciarAtivo;
    // The new values take effect even if writing the file fails; the return value only reports the
    // write.
    const bool ok = gravarIni();
    exibirEmissor();
    emit primeiroPlanoMudou(cfg.primeiroPlano);
    emit paginaMudou(0);
    return ok;
}

void TAplicacao::cancelarConfiguracoes(const TConfigLocal& cfg) {
    // What was typed stays in use until the next start or confirmation; the file is untouched.
    fEstado.emissor = cfg.emissor;
    fEstado.desativaBackup = cfg.desativaBackup;
    fEstado.primeiroPlano = cfg.primeiroPlano;
    fEstado.iniciarAtivo = cfg.iniciarAtivo;
    emit paginaMudou(0);
}

// ---- activation

void TAplicacao::acaoAtivarDesativar() {
    if (fInativarPendente) return; // a deactivation is on its way
    if (fAtivo) {
        fisInativar(true);
        return;
    }
    ativar();
}

bool TAplicacao::aoExibir() {
    // Only the first showing starts processing: later activations of the window come back from
    // dialogs and must not toggle processing.
    if (fExibido) return false;
    fExibido = true;
    if (!fEstado.iniciarAtivo || fAtivo) return false;
    return ativar();
}

// Runs the checks in order and stops at the first failure: device and POS settings, POS version,
// emitter lock, today's counters. The timer and the workers start only after all of them pass.
bool TAplicacao::ativar() {
    if (fAtivo) return true;
    if (!lerConfigSAT()) return false;
    if (!verificarVersaoVD()) return false;

    std::string cError;
    const std::string& E = fEstado.emissor;
    if (fOps.travarEmissor && !fOps.travarEmissor(*fDM, numeroEmissor(E), cError)) {
        fLog->satlog(cError, clRed, true);
        return false;
    }
    // Every send verifies the lock; one lost with its server session is taken back here, or
    // processing stops.
    fEstado.motivoParada.clear();
    fEstado.pidTrava = fOps.pidTrava ? fOps.pidTrava() : 0;
    // Captures the emitter number by value; inativarAgora clears it together with pidTrava.
    fEstado.retomarTrava = [this, emissor = numeroEmissor(E)](std::string& erro) {
        if (!fOps.travarEmissor) return false;
        if (fOps.liberarEmissor) fOps.liberarEmissor();
        const bool ok = fOps.travarEmissor(*fDM, emissor, erro);
        // Not taken back: the old session stays named, so the next send checks again.
        if (ok && fOps.pidTrava) fEstado.pidTrava = fOps.pidTrava();
        if (ok) fLog->satlog("Trava do emissor retomada.", clBlue);
        return ok;
    };

    auto& qry = fDM->qryServer;
    // Counts today's numbered rows of this emitter: a row with CFIDTCNFC null counts as issued,
    // otherwise as cancelled, and the highest number is the last document. Rows numbered 5, 6 and
    // 7 with only 7 cancelled give 2, 1 and 7.
    std::string cSql =
        "SELECT COUNT( CASE WHEN (     CFIDTCNFC IS NULL ) THEN 1 ELSE NULL END ) AS "
        "CFE_EMITIDOS, COUNT( CASE WHEN ( NOT CFIDTCNFC IS NULL ) THEN 1 ELSE NULL END ) AS "
        "CFE_CANCELADOS, COALESCE( MAX(CFINCFNFC), 0 )                                     AS "
        "FIS_ULTIMO_NFC FROM ZVNFCCFI WHERE ( CFITIPNFC = " +
        sqlTexto("SAT") + " ) AND ( CFIECFNFC = " + E +
        " ) AND ( CFIDATNFC = " + sqlVarToStr(TVariante{hoje()}, "D") + " ) AND ( CFINCFNFC <> 0 )";
    if (!fDM->fisSqlSelect(qry, cSql, cError)) {
        fLog->satlog(cError, clRed);
        // The lock taken above is given back when the counters cannot be read.
        if (fOps.liberarEmissor) fOps.liberarEmissor();
        return false;
    }
    fEstado.contadores.emitidos = static_cast<int>(qry.FieldByName("CFE_EMITIDOS").AsInteger());
    fEstado.contadores.cancelados = static_cast<int>(qry.FieldByName("CFE_CANCELADOS").AsInteger());
    fEstado.contadores.ultimoDocumento =
        static_cast<int>(qry.FieldByName("FIS_ULTIMO_NFC").AsInteger());
    // Stamped with today, so the first tick does not take the counters for another day's and reset
    // them.
    fEstado.contadores.dia = static_cast<int>(hoje());
    qry.Close();

    // A coupon the device issued while the program was stopped is recorded before new work.
    if (fOps.verificarRecuperacao) fOps.verificarRecuperacao(*fAmbiente);

    fAtivo = true;
    // The timer starts before the workers; its first timeout arrives through the event loop after
    // one interval.
    fTmOper->start();
    iniciarTrabalhadores();
    fLog->satlog("Orvane Ativado.", clBlue);
    piscar(false);
    exibirStatus("Orvane ativo");
    emit estadoMudou(true);
    return true;
}

bool TAplicacao::lerConfigSAT() {
    const std::string& E = fEstado.emissor;
    if (numeroEmissor(E) == 0) {
        fDialogos.mensagem("Ainda não foi definido o número de identificação do emissor!\r\r"
                           "Acesse o painel de configurações do Orvane para informa-lo.",
                           TTipoDialogo::Aviso);
        return false;
    }
    if (!fDM->lerIniVD()) return false;
    fLog->satlog("Banco de dados definido com sucesso.");

    std::string cError;
    std::string cSql = "SELECT * FROM ZVEDFCFI WHERE ( CFITIPEDF = " + sqlTexto("SAT") +
                       " ) AND ( CFICODEDF = " + E + " ) LIMIT 1";
    auto& qry = fDM->qryConfig;
    if (!fDM->fisSqlSelect(qry, cSql, cError)) {
        fLog->satlog(cError, clRed, true);
        return false;
    }
    if (qry.IsEmpty()) {
        qry.Close();
        fLog->satlog("Não foram encontradas configurações para SATCFe!", clRed, true);
        return false;
    }
    // The device row is copied now: reading the POS settings below uses other queries.
    auto coluna = [&](const char* nome) {
        auto f = qry.FindField(nome);
        return f ? f->AsString() : std::string();
    };
    TVDConfig disp;
    disp.CFINCGCTR = coluna("CFICNCEDF");
    disp.CFINSSCTR = coluna("CFISEREDF");
    disp.CFISEQCTR = coluna("CFIMODEDF");
    disp.CFISDLCTR = coluna("CFIDLLEDF");
    disp.CFISAMCTR = coluna("CFIAMBEDF");
    disp.CFISSCCTR = coluna("CFICNSEDF");
    disp.CFISSACTR = coluna("CFIASSEDF");
    disp.CFIINECTR = coluna("CFIIECEDF");
    disp.CFIINMCTR = coluna("CFIIMCEDF");
    if (auto f = qry.FindField("CFIPGCEDF")) disp.CFISPGCTR = static_cast<int>(f->AsInteger());
    disp.CFISU8CTR = coluna("CFIUT8EDF");
    disp.CFISVECTR = coluna("CFIVSAEDF");
    disp.CFISCACTR = coluna("CFICATEDF");
    disp.CFISPRCTR = coluna("CFIRPREDF");
    disp.CFISPUCTR = coluna("CFIUPEEDF");
    disp.CFISPSCTR = coluna("CFISPEEDF");
    disp.CFISIPCTR = coluna("CFIRIPEDF");
    disp.CFISMACTR = coluna("CFIRMAEDF");
    disp.CFISGTCTR = coluna("CFIRGTEDF");
    disp.CFISD1CTR = coluna("CFIRD1EDF");
    disp.CFISD2CTR = coluna("CFIRD2EDF");
    qry.Close();

    TVDConfig& cfg = fEstado.config;
    struct Leitura {
        const char* codigo;
        const char* variante;
        std::string TVDConfig::*campo;
        const char* mensagem;
    };
    // Required POS settings: the first one that cannot be read ends activation, with its message
    // passed on to lerCfgVD. The pointer to member lets one loop fill different fields; VER, RLS
    // and VEX are read for both variants 1 and 3.
    static const Leitura leituras[] = {
        {"NLJ", "1", &TVDConfig::CFINLJCTR,
         "Não foi possivel ler o número da unidade de negócios!"},
        {"RIF", "1", &TVDConfig::CFIRIFCTR, "Não foi possivel ler o regime tributário!"},
        {"SER", "1", &TVDConfig::CFISERCTR, "Não foi possivel ler o número de série da empresa!"},
        {"VER", "1", &TVDConfig::CFIVERCTR_TXT, "Não foi possível ler o número da versão do VD!"},
        {"RLS", "1", &TVDConfig::CFIRLSCTR_TXT, "Não foi possível ler o número da versão do VD!"},
        {"VER", "3", &TVDConfig::CFIVERCTR_WIN,
         "Não foi possível ler o número da versão do VD-WINDOWS !"},
        {"RLS", "3", &TVDConfig::CFIRLSCTR_WIN,
         "Não foi possível ler o número da release do VD-WINDOWS !"},
        {"VEX", "1", &TVDConfig::CFIVEXCTR_TXT,
         "Não foi possível ler o número do executável do VD !"},
        {"VEX", "3", &TVDConfig::CFIVEXCTR_WIN,
         "Não foi possível ler o número do executável do VD-WINDOWS !"},
        {"NOM", "1", &TVDConfig::CLIENTE, "Não foi possível ler o nome da empresa!"},
    };
    for (const auto& l : leituras) {
        if (!fDM->lerCfgVD(l.codigo, l.variante, cfg.*(l.campo), std::string(l.mensagem)))
            return false;
    }
    // Optional settings: a failure here does not stop activation, and the last argument is passed
    // as the fallback.
    fDM->lerCfgVD("CNX", "1", cfg.CFICNXCTR, std::nullopt, std::string("N"));
    fDM->lerCfgVD("UBF", "1", cfg.CFIUBFCTR, std::nullopt, std::string("S"));
    fDM->lerCfgVD("DCP", "1", cfg.CFIDCPCTR, std::nullopt, std::string("2"));
    fDM->lerCfgVD("URE", "1", cfg.CFIURECTR, std::nullopt, std::string("N"));

    if (cfg.CFICNXCTR == "M") {
        fDialogos.mensagem("Recurso não disponível para sistema Master!", TTipoDialogo::Aviso);
        return false;
    }
    fLog->satlog(cfg.CFICNXCTR == "S" ? "Ambiente OnLine" : "Ambiente OffLine");
    // The company name is stored encoded and decoded here; the benchmark stores it through
    // kCodificar.
    cfg.CLIENTE = trim(codificarTexto(cfg.CLIENTE, kDecodificar));

    // Device fields reach fEstado.config only after all required POS reads have passed; an earlier
    // failure leaves the previous ones in place.
    cfg.CFINCGCTR = disp.CFINCGCTR;
    cfg.CFINSSCTR = disp.CFINSSCTR;
    cfg.CFISEQCTR = disp.CFISEQCTR;
    cfg.CFISDLCTR = disp.CFISDLCTR;
    cfg.CFISAMCTR = disp.CFISAMCTR;
    cfg.CFISSCCTR = disp.CFISSCCTR;
    cfg.CFISSACTR = disp.CFISSACTR;
    cfg.CFIINECTR = disp.CFIINECTR;
    cfg.CFIINMCTR = disp.CFIINMCTR;
    cfg.CFISPGCTR = disp.CFISPGCTR;
    cfg.CFISU8CTR = disp.CFISU8CTR;
    cfg.CFISVECTR = disp.CFISVECTR;
    cfg.CFISCACTR = disp.CFISCACTR;
    cfg.CFISPRCTR = disp.CFISPRCTR;
    cfg.CFISPUCTR = disp.CFISPUCTR;
    cfg.CFISPSCTR = disp.CFISPSCTR;
    cfg.CFISIPCTR = disp.CFISIPCTR;
    cfg.CFISMACTR = disp.CFISMACTR;
    cfg.CFISGTCTR = disp.CFISGTCTR;
    cfg.CFISD1CTR = disp.CFISD1CTR;
    cfg.CFISD2CTR = disp.CFISD2CTR;

    // A CNPJ or state registration that is blank after trimming stops activation.
    if (trim(cfg.CFINCGCTR).empty()) {
        fLog->satlog("CNPJ do contribuinte não informado!", clRed, true);
        return false;
    }
    if (trim(cfg.CFIINECTR).empty()) {
        fLog->satlog("Inscrição estadual do contribuinte não informada!", clRed, true);
        return false;
    }
    fLog->satlog("SATCFe - ativado");
    fLog->satlog(std::string("Modelo: ") + nomeMarca(cfg.CFISEQCTR) + " - Série: " + cfg.CFINSSCTR);
    return true;
}

bool TAplicacao::verificarVersaoVD() {
    if (!fDM->lerIniVD()) return false;
    const TVDConfig& cfg = fEstado.config;
    std::string release = trim(cfg.CFIRLSCTR_TXT);
    // Pads the release to three digits: version "3.14" with release "210" gives "3.14.210", and
    // release "9" gives "3.14.009".
    if (release.size() < 3) release.insert(0, 3 - release.size(), '0');
    const std::string versao = trim(cfg.CFIVERCTR_TXT) + "." + release;
    // Compared as text, character by character, as the POS writes its versions.
    if (versao < VERSAO_MINIMA_VD) {
        fDialogos.mensagem("A versão atual do VENDARA não é compatível com a versão do Orvane!\r\n"
                           "\r\nAtualize o VENDARA para a versão 3.12.168 ou superior.",
                           TTipoDialogo::Erro);
        return false;
    }
    std::string valor;
    if (fDM->lerCfgVD("SER", "1", valor)) fEstado.serieVD = valor;
    valor.clear();
    if (fDM->lerCfgVD("FAN", "1", valor)) fEstado.nomeFantasia = valor;
    return true;
}

// ---- deactivation

bool TAplicacao::podeParar() const {
    // Stopping must wait while the SAT is sending, a worker's pass or a tick is on the stack, or a
    // deactivation is already under way.
    return !fEstado.lSAT_Enviando && !fExecutor->emPasso() && !fEmTick && !fInativando;
}

// Returns false only when the operator declines; a deferred deactivation also returns true.
bool TAplicacao::fisInativar(bool perguntar) {
    if (!fAtivo) return true;
    if (perguntar && !fDialogos.confirmar("Deseja realmente inativar o processamento ?"))
        return false;
    if (!podeParar()) {
        // Asked from inside a tick, a sale or a worker's pass (through the events they let
        // run): stopping the timer now keeps new ticks away, the rest follows as soon as that
        // work ends.
        fTmOper->stop();
        fInativarPendente = true;
        return true;
    }
    inativarAgora();
    return true;
}

void TAplicacao::inativarAgora() {
    // fInativando makes podeParar false, so events let run while the workers stop cannot start a
    // second deactivation.
    fInativando = true;
    fInativarPendente = false;
    fLog->satlog("Inativando Orvane...");
    // Workers stop before the lock is released and the database disconnected, since they work
    // through the data module.
    pararTrabalhadores();
    piscar(false);
    fTmOper->stop();
    fAtivo = false;
    if (fOps.liberarEmissor) fOps.liberarEmissor();
    fEstado.pidTrava = 0;
    fEstado.retomarTrava = nullptr;
    if (fDM->desconectarBanco()) fLog->satlog("Banco de dados desconectado.");
    fLog->satlog("Orvane Desativado.", clRed);
    exibirStatus("Orvane inativo");
    fInativando = false;
    emit estadoMudou(false);
}

// Called after the outermost worker pass and at the end of each tick; carries out a deferred
// deactivation and then the close that waited for it.
void TAplicacao::executarPendentes() {
    if (!fInativarPendente || !podeParar()) return;
    inativarAgora();
    if (fFecharPendente) {
        fFecharPendente = false;
        emit fecharAgora();
    }
}

// Returns true when the window may close now; while inactive it may close unless a deactivation is
// still pending.
bool TAplicacao::pedidoFechar() {
    if (fEstado.lSAT_Enviando) return false; // refused without a word while the SAT is busy
    if (!fAtivo) return !fInativarPendente;
    // The timer is held off while the question is open and restarted only if it was running and
    // processing is still on.
    const bool timer = fTmOper->isActive();
    fTmOper->stop();
    if (!fDialogos.confirmar("Deseja realmente inativar o processamento ?")) {
        if (timer && fAtivo) fTmOper->start();
        return false;
    }
    // Closing waits for the deactivation: executarPendentes emits fecharAgora once the work under
    // way ends.
    if (fEstado.lSAT_Enviando || !podeParar()) {
        fInativarPendente = true;
        fFecharPendente = true;
        return false;
    }
    inativarAgora();
    return true;
}

// ---- workers

void TAplicacao::iniciarTrabalhadores() {
    // Each worker is made only if absent: one whose parar returned false stays and is reused on
    // the next activation.
    if (!fTeste) {
        auto t = std::make_unique<TThTest>(*fAmbiente, *fExecutor, fIntervaloTeste);
        // Called on the worker's thread: pulses are queued under the mutex and a queued call
        // delivers them on the main thread. One delivery drains every pulse waiting, so later
        // calls may find the queue empty.
        t->aoPulsar = [this](int p) {
            {
                std::lock_guard lk(fMutexPulsos);
                fPulsos.push_back(p);
            }
            QMetaObject::invokeMethod(this, "entregarPulsos", Qt::QueuedConnection);
        };
        t->iniciar();
        fTeste = std::move(t);
    }
    // The backup and error workers exist only when a factory is set and returns one.
    if (!fBackup && fFabricaBackup) {
        fBackup = fFabricaBackup(*fAmbiente, *fExecutor);
        if (fBackup) fBackup->iniciar();
    }
    if (!fErro && fFabricaErro) {
        fErro = fFabricaErro(*fAmbiente, *fExecutor);
        if (fErro) fErro->iniciar();
    }
}

void TAplicacao::servirPassos() {
    fExecutor->servirPendentes();
}

void TAplicacao::entregarPulsos() {
    std::deque<int> pulsos;
    {
        std::lock_guard lk(fMutexPulsos);
        // Swapped under the lock, so the signals are emitted without holding the mutex the worker
        // needs.
        pulsos.swap(fPulsos);
    }
    for (int p : pulsos)
        emit pulsou(p);
}

void TAplicacao::pararTrabalhadores() {
    // Test responder, backup, error sender, in this order. A worker that ended by itself is
    // freed too, so that the next activation starts a fresh one.
    for (auto* w : {&fTeste, &fBackup, &fErro}) {
        if (*w && (*w)->parar()) w->reset();
    }
}

// ---- the polling loop

bool TAplicacao::selecionarFila(int ciclo, std::string& cError) {
    // Cycle 0 picks rows in state 'EN' with no document number, for emitirVenda; cycle 1 picks
    // rows in 'CN' that are numbered with CFINCCNFC 0, for cancelarVenda; cycles 2 and 3 look for
    // an empty state under the cycle-1 conditions, and the tick hands their rows to no callback.
    const std::string S = ciclo == 0 ? "EN" : ciclo == 1 ? "CN" : "";
    std::string cSql =
        "SELECT CFIVMFNFC AS CFIVMFFIS, CFIVSWNFC AS CFIVSWFIS, CFICMDNFC AS CFICMDFIS, CFIPRCNFC "
        "AS CFIPRCFIS, CFITIPNFC AS CFITIPFIS, CFIORINFC AS CFIORIFIS, CFIOPENFC AS CFIOPEFIS, "
        "CFINLJNFC AS CFINLJFIS, CFIDATNFC AS CFIDATFIS, CFIDTCNFC AS CFIDTCFIS, CFIXMLNFC AS "
        "CFIXMLFIS, CFIXMCNFC AS CFIXMCFIS, CFIECFNFC AS CFIECFFIS, CFINCFNFC AS CFIDOCFIS, "
        "CFINSENFC AS CFISERFIS, CFIENVNFC AS CFIENVFIS, SR_RECNO FROM ZVNFCCFI WHERE CFITIPNFC "
        "= " +
        sqlTexto("SAT") + " AND CFIECFNFC = " + fEstado.emissor + " AND CFIPRCNFC = " + sqlTexto(S);
    cSql += ciclo == 0 ? " AND CFINCFNFC = 0" : " AND CFINCFNFC <> 0 AND CFINCCNFC = 0";
    // At most five rows, oldest first: at the default 1000 ms interval, 30 queued sales need six
    // cycle-0 ticks, and with cycle 0 on every fourth tick the sixth comes at least 20 intervals
    // after the first.
    cSql += " ORDER BY SR_RECNO LIMIT 5";
    auto& qry = fDM->qryProcessa;
    // False with cError set means a failed query; false with cError empty means an empty queue,
    // and tmOperTimer tells them apart.
    if (!fDM->fisSqlSelect(qry, cSql, cError)) return false;
    return !qry.IsEmpty();
}

void TAplicacao::desativacaoAutomatica(const std::string& cMsg, bool lGravarErro) {
    fLog->satlog(cMsg, clRed);
    if (lGravarErro && fOps.gravarErro) fOps.gravarErro(*fAmbiente, 0, cMsg);
    piscar(false);
    // The tick below us is ours and ends right after; only a sale or a worker's pass further
    // down the stack makes the deactivation wait.
    fTmOper->stop();
    if (!fEstado.lSAT_Enviando && !fExecutor->emPasso() && !fInativando)
        inativarAgora();
    else
        fInativarPendente = true;
}

// One polling tick: serves the current cycle's batch through the fiscal callbacks, then advances
// the cycle, rearms the timer and publishes the counters.
void TAplicacao::tmOperTimer() {
    if (fEmTick || !fAtivo)
        return; // never two ticks at once (events let run inside a tick could fire it again)
    // Remembers whether the timer was running, so a tick run while it was stopped does not restart
    // it.
    const bool lTimer = fTmOper->isActive();
    fTmOper->stop();
    fEmTick = true;
    fEstado.cicloAtual = fEstado.ciclo;
    const int ciclo = fEstado.cicloAtual;
    // The day's counters belong to this machine's day: at local midnight they start again.
    if (const int dia = static_cast<int>(hoje()); dia != fEstado.contadores.dia) {
        const TContadores ontem = fEstado.contadores;
        fEstado.contadores = TContadores{};
        fEstado.contadores.dia = dia;
        fLog->satlog("Novo dia " + formatarDataHora("dd/mm/yyyy", dia) +
                         ": contadores reiniciados (dia anterior: " +
                         std::to_string(ontem.emitidos) + " emitidos, " +
                         std::to_string(ontem.cancelados) + " cancelados).",
                     clBlue);
    }

    std::string cError;
    bool linhas = selecionarFila(ciclo, cError);
    if (!linhas && !cError.empty()) fLog->satlog(cError, clRed);

    if (linhas) {
        piscar(false);
        auto& qry = fDM->qryProcessa;
        qry.First();
        while (qry.Active() && !qry.Eof()) {
            if (ciclo == 0 || ciclo == 1) {
                auto campo = [&](const char* nome) {
                    auto f = qry.FindField(nome);
                    return f ? f->AsString() : std::string();
                };
                const std::string vmf = trim(campo("CFIVMFFIS"));
                // A row with a blank version column is reported through gravarErro with an empty
                // message and goes to no callback.
                if (vmf.empty()) {
                    if (fOps.gravarErro) fOps.gravarErro(*fAmbiente, 0, "");
                } else if (vmf > VERSAO_ORVANE) {
                    desativacaoAutomatica("Versão do Orvane não é compatível com o Vendara.");
                    fEmTick = false;
                    return; // the cycle stays, the counters are not redrawn, the timer stays off
                } else if (numeroEmissor(fEstado.config.CFIVEXCTR_WIN) < EXECUTAVEL_MINIMO_VD_WIN) {
                    desativacaoAutomatica(
                        "O número atual do executável do VENDARA WINDOWS não é compatível com o "
                        "Orvane !\r\n\r\nAtualize o VENDARA WINDOWS para o executável de número " +
                        std::to_string(EXECUTAVEL_MINIMO_VD_WIN) + " ou superior.");
                    fEmTick = false;
                    return;
                } else {
                    // Built from pastaIni and the row's type, so type SAT gives <pastaIni>SAT.ini.
                    const std::string cArquivoIni =
                        fEstado.pastaIni + trim(campo("CFITIPFIS")) + ".ini";
                    if (ciclo == 0) {
                        if (fOps.emitirVenda) fOps.emitirVenda(*fAmbiente, cArquivoIni);
                    } else if (fOps.cancelarVenda) {
                        fOps.cancelarVenda(*fAmbiente, cArquivoIni);
                    }
                }
            }
            if (!fEstado.motivoParada.empty()) {
                // The emitter's lock was lost to another instance: nothing more may be sent, nor
                // written into the queue that instance now works.
                desativacaoAutomatica(fEstado.motivoParada, false);
                fEmTick = false;
                return;
            }
            // Lets the window process events between rows; a deactivation or close asked meanwhile
            // is deferred, since fEmTick keeps podeParar false.
            if (TLogView* v = fLog->view()) v->processarEventos();
            if (fInativarPendente || !fAtivo)
                break; // the operator switched processing off meanwhile: the rest waits
            // A failure to advance ends the batch; the remaining rows come back when this cycle is
            // served again.
            try {
                qry.Next();
            } catch (...) {
                break;
            }
        }
    }

    // The cycle advances even after an interrupted batch: 0, 1, 2, 3, then 0 again.
    fEstado.ciclo = (fEstado.ciclo + 1) % 4;
    // Rearmed only if it was running before, processing is still on and no deactivation waits.
    if (lTimer && fAtivo && !fInativarPendente) fTmOper->start();
    emit contadoresMudaram(fEstado.contadores.emitidos, fEstado.contadores.cancelados,
                           fEstado.contadores.ultimoDocumento);
    fEmTick = false;
    // A deactivation asked during this tick is carried out now that fEmTick is cleared.
    executarPendentes();
}

} // namespace orv
