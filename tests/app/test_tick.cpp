// The polling tick called directly, the close rules, and stopping the workers while a pass waits
// on the main thread. The pipelines are stand-ins here: what is watched is the loop's own rules.

#include "Shell.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace orv;
using namespace orv::teste;
using namespace std::chrono_literals;

namespace {

// The fixture seeds the queue table, reads the statuses back, counts the recorded calls by prefix
// and builds an activated application, so each test only arranges rows and drives tmOperTimer by
// hand.
class Tick : public ShellTeste {
protected:
    // Queued rows: status, version asked, emitter; returns the first SR_RECNO.
    void enfileirar(const std::string& status, const std::string& versao, int quantos,
                    int emissor = 3, int numero = 0) {
        // Inserts quantos identical 'SAT' rows; status, version and numbers are joined straight
        // into the statement text.
        for (int i = 0; i < quantos; ++i)
            banco.executar("INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFIVMFNFC, "
                           "CFINCFNFC) VALUES ('SAT', " +
                           std::to_string(emissor) + ", '" + status + "', '" + versao + "', " +
                           std::to_string(numero) + ")");
    }
    std::string statuses() {
        // Joins every row's trimmed status in SR_RECNO order, for example "CE,EN" for two rows, so
        // one string shows the whole queue.
        return banco.valor(
            "SELECT string_agg(trim(CFIPRCNFC), ',' ORDER BY SR_RECNO) FROM ZVNFCCFI");
    }
    int contar(const std::string& prefixo) {
        // Counts the recorded calls that start with prefixo, because rfind at position 0 only
        // matches at the start; "emitir 1 /p/SAT.ini" counts for "emitir".
        return static_cast<int>(std::count_if(falsos.chamadas.begin(), falsos.chamadas.end(),
                                              [&](auto& c) { return c.rfind(prefixo, 0) == 0; }));
    }
    TAplicacao& ativo() {
        // A failed activation is recorded as a test failure, but the reference is still returned
        // so the test goes on.
        auto& a = criar();
        EXPECT_TRUE(a.ativar());
        return a;
    }
};

} // namespace

TEST_F(Tick, SixSalesGoFiveThenOneFourTicksLater) {
    enfileirar("EN", "1.0.012", 6);
    enfileirar("EN", "1.0.012", 1, 4); // another emitter's sale
    auto& a = ativo();
    std::vector<int> emitidos;
    QObject::connect(&a, &TAplicacao::contadoresMudaram,
                     [&](int e, int, int) { emitidos.push_back(e); });

    // The first tick emits only five of emitter 3's six rows. Emitter 4's row is never touched,
    // since only the configured emitter is read.
    a.tmOperTimer();
    EXPECT_EQ(contar("emitir"), 5);
    EXPECT_EQ(statuses(), "CE,CE,CE,CE,CE,EN,EN");
    EXPECT_EQ(falsos.chamadas[0], "emitir 1 " + pasta.caminho() + "SAT.ini");
    EXPECT_EQ(a.estado().ciclo, 1);
    EXPECT_TRUE(a.timerAtivo());
    // Three more ticks emit nothing and bring ciclo from 1 back to 0, so the cycle runs over four
    // values.
    for (int i = 0; i < 3; ++i)
        a.tmOperTimer();
    EXPECT_EQ(contar("emitir"), 5);
    EXPECT_EQ(a.estado().ciclo, 0);
    // The fifth tick is back at cycle 0 and takes the sixth row.
    a.tmOperTimer();
    EXPECT_EQ(contar("emitir"), 6);
    EXPECT_EQ(statuses(), "CE,CE,CE,CE,CE,CE,EN");
    // One signal per tick, carrying the number emitted so far: 5 for four ticks, then 6.
    EXPECT_EQ(emitidos, (std::vector<int>{5, 5, 5, 5, 6}));
}

TEST_F(Tick, CancellationsGoInTheSecondCycle) {
    enfileirar("CN", "1.0.012", 1, 3, 77);
    enfileirar("CN", "1.0.012", 1, 3, 0); // no coupon to cancel: stepped over
    auto& a = ativo();
    // Cycle 0 only emits, so nothing happens to the cancellations.
    a.tmOperTimer();
    EXPECT_TRUE(falsos.chamadas.empty());
    // Cycle 1 cancels the row with coupon 77 and leaves the row numbered 0 as CN.
    a.tmOperTimer();
    EXPECT_EQ(falsos.chamadas,
              std::vector<std::string>{"cancelar 1 " + pasta.caminho() + "SAT.ini"});
    EXPECT_EQ(statuses(), "CC,CN");
}

TEST_F(Tick, EmptyVersionIsAnErrorAndTheOthersGoOn) {
    enfileirar("EN", "1.0.012", 1);
    enfileirar("EN", "  ", 1);
    enfileirar("EN", "1.0.010", 1);
    auto& a = ativo();
    a.tmOperTimer();
    EXPECT_EQ(statuses(), "CE,ER,CE");
    // Call 0 was the emission of row 1; the blank version gives an "erro" call with an empty
    // message for row 2.
    EXPECT_EQ(falsos.chamadas[1], "erro 2 ");
    EXPECT_TRUE(a.ativo());
}

TEST_F(Tick, NewerProgramVersionSwitchesProcessingOff) {
    enfileirar("EN", "1.0.012", 1);
    enfileirar("EN", "1.0.013", 1);
    enfileirar("EN", "1.0.012", 1);
    auto& a = ativo();
    a.tmOperTimer();
    // Row 1 is emitted, row 2 fails, and the pass stops before row 3, so it stays EN.
    EXPECT_EQ(statuses(), "CE,ER,EN");
    const std::string msg = "Versão do Orvane não é compatível com o Vendara.";
    EXPECT_EQ(falsos.chamadas.back(), "erro 2 " + msg);
    // The stored return text has a "0 - " prefix and the message without accents.
    EXPECT_EQ(banco.valor("SELECT CFIRETNFC FROM ZVNFCCFI WHERE SR_RECNO = 2"),
              "0 - Versao do Orvane nao e compativel com o Vendara.");
    EXPECT_EQ(tela.cor(msg), clRed);
    EXPECT_FALSE(a.ativo());
    EXPECT_FALSE(a.timerAtivo());
    EXPECT_EQ(a.estado().ciclo, 0); // not advanced
    EXPECT_TRUE(tela.tem("Orvane Desativado."));
    EXPECT_TRUE(dialogos.perguntas.empty()); // without asking
}

TEST_F(Tick, OldWindowsExecutableSwitchesProcessingOff) {
    banco.executar("UPDATE ZVCFGCFI SET CFIVA2CFG = '128' WHERE CFICMPCFG = 'CFIVEXCFG'");
    enfileirar("EN", "1.0.012", 2);
    auto& a = ativo();
    // The configured executable number 128 is below the 129 that is needed. Row 1 gets the error,
    // and no sale is emitted before processing stops.
    a.tmOperTimer();
    const std::string msg =
        "O número atual do executável do VENDARA WINDOWS não é compatível com o "
        "Orvane !\r\n\r\nAtualize o VENDARA WINDOWS para o executável de "
        "número 129 ou superior.";
    EXPECT_EQ(falsos.chamadas, std::vector<std::string>{"erro 1 " + msg});
    EXPECT_EQ(statuses(), "ER,EN");
    EXPECT_FALSE(a.ativo());
}

TEST_F(Tick, QueueErrorIsLoggedAndTheCycleGoesOn) {
    auto& a = ativo();
    // Spliced into the queue statement, this text makes the query fail, which the tick must
    // survive.
    a.estado().emissor = "3 AND"; // the emitter text goes into the statement as typed
    a.tmOperTimer();
    ASSERT_FALSE(tela.registro.empty());
    EXPECT_EQ(tela.registro.back().second, clRed);
    EXPECT_EQ(a.estado().ciclo, 1);
    EXPECT_TRUE(a.timerAtivo());
    // Puts back a well-formed emitter for the rest of the fixture's life.
    a.estado().emissor = "3";
}

TEST_F(Tick, CloseRules) {
    auto& a = criar();
    // While inactive, a close request succeeds with no question.
    EXPECT_TRUE(a.pedidoFechar()); // inactive: at once
    EXPECT_TRUE(dialogos.perguntas.empty());

    ASSERT_TRUE(a.ativar());
    dialogos.respostas = {false};
    EXPECT_FALSE(a.pedidoFechar()); // No: stays open and active, the timer runs
    EXPECT_EQ(dialogos.perguntas.size(), 1u);
    EXPECT_TRUE(a.ativo());
    EXPECT_TRUE(a.timerAtivo());

    // While lSAT_Enviando is set, a close request is refused before any question, so the count
    // stays at 1.
    a.estado().lSAT_Enviando = true;
    EXPECT_FALSE(a.pedidoFechar()); // sending: refused without a word
    EXPECT_EQ(dialogos.perguntas.size(), 1u);
    a.estado().lSAT_Enviando = false;

    dialogos.respostas = {true};
    EXPECT_TRUE(a.pedidoFechar()); // Yes: deactivates and closes
    EXPECT_FALSE(a.ativo());
    EXPECT_TRUE(tela.tem("Orvane Desativado."));
}

// The operator switches processing off, or closes, while a sale talks to the SAT (events run
// inside the sale): the sale ends and is recorded, then the deactivation follows, and the rows
// after it wait.
TEST_F(Tick, DeactivationDuringASaleWaitsForIt) {
    enfileirar("EN", "1.0.012", 3);
    auto& a = ativo();
    bool fechou = false;
    QObject::connect(&a, &TAplicacao::fecharAgora, [&] { fechou = true; });
    // Runs inside each sale call, but acts only during the first emission. There it checks the
    // refusal while sending, then a request with the flag cleared that asks the question but
    // defers the close to the end of the tick. It sets the flag back to leave the sale's own state
    // as it was.
    falsos.durante = [&](TAmbiente&) {
        if (contar("emitir") != 1) return;
        EXPECT_FALSE(a.pedidoFechar()); // sending: refused silently
        a.estado().lSAT_Enviando = false;
        EXPECT_FALSE(a.pedidoFechar()); // in a tick: asks, then waits for it
        a.estado().lSAT_Enviando = true;
        EXPECT_TRUE(a.ativo());
    };
    a.tmOperTimer();
    // The first sale finishes and is recorded, and the rows after it wait. Only after the tick
    // does the deferred deactivation run and fecharAgora fire.
    EXPECT_EQ(statuses(), "CE,EN,EN");
    EXPECT_FALSE(a.ativo());
    EXPECT_TRUE(fechou);
    EXPECT_EQ(dialogos.perguntas.size(), 1u);
}

namespace {
// A worker whose pass is slow.
class TLento : public TTrabalhador {
public:
    // Runs a pass every 1 ms, and each pass takes 300 ms. The pass counter is held by reference,
    // so the test's atomic must outlive the worker.
    TLento(TExecutorPrincipal& p, std::atomic<int>& passos)
        : TTrabalhador("lento", 1ms, p), fPassos(passos) {}
    // Stops the thread before fPassos can outlive its use.
    ~TLento() override { parar(); }

protected:
    void passoPrincipal() override {
        std::this_thread::sleep_for(300ms);
        ++fPassos;
    }

private:
    std::atomic<int>& fPassos;
};
} // namespace

TEST_F(Tick, StoppingWorkersWithASlowPassQueuedEnds) {
    std::atomic<int> passos{0};
    auto& a = criar();
    int criados = 0;
    a.setFabricaBackup([&](TAmbiente&, TExecutorPrincipal& p) {
        ++criados;
        return std::make_unique<TLento>(p, passos);
    });
    ASSERT_TRUE(a.ativar());
    ASSERT_NE(a.trabalhadorBackup(), nullptr);
    // Let the worker hand its pass over; the event loop has not served it yet.
    std::this_thread::sleep_for(50ms);
    const auto inicio = std::chrono::steady_clock::now();
    // Stopping must not hang on that pending pass; it must finish well under 3 s, with at least
    // one pass run.
    EXPECT_TRUE(a.fisInativar(false));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 3s);
    EXPECT_FALSE(a.ativo());
    EXPECT_EQ(a.trabalhadorBackup(), nullptr);
    EXPECT_GE(passos.load(), 1);

    // The event loop serves the passes too.
    ASSERT_TRUE(a.ativar());
    // A fresh activation builds a new worker through the factory.
    EXPECT_EQ(criados, 2);
    const int antes = passos.load();
    const auto fim = std::chrono::steady_clock::now() + 5s;
    // Pumps events until two more passes are served on the main thread, or until 5 s pass.
    while (passos.load() < antes + 2 && std::chrono::steady_clock::now() < fim)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_GE(passos.load(), antes + 2);
}

TEST_F(Tick, DeactivationAskedInsideAWorkersPassWaitsForThePass) {
    auto& a = criar();
    std::atomic<bool> dentro{false};
    bool resultado = false;
    class TPedeParada : public TTrabalhador {
    public:
        TPedeParada(TExecutorPrincipal& p, std::function<void()> f)
            : TTrabalhador("pede", 1ms, p), fF(std::move(f)) {}
        ~TPedeParada() override { parar(); }

    protected:
        void passoPrincipal() override { fF(); }

    private:
        std::function<void()> fF;
    };
    // Builds a worker whose pass asks for deactivation. The exchange lets only the first pass ask.
    a.setFabricaErro([&](TAmbiente&, TExecutorPrincipal& p) {
        return std::make_unique<TPedeParada>(p, [&] {
            if (dentro.exchange(true)) return;
            resultado = a.fisInativar(false);
            EXPECT_TRUE(a.ativo()); // not yet: this pass is still running
        });
    });
    ASSERT_TRUE(a.ativar());
    const auto fim = std::chrono::steady_clock::now() + 5s;
    // The deactivation asked for inside the pass takes effect only after the pass returns, so
    // events are pumped until the application is inactive.
    while (a.ativo() && std::chrono::steady_clock::now() < fim)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(resultado);
    EXPECT_FALSE(a.ativo());
    EXPECT_EQ(a.trabalhadorErro(), nullptr);
}

TEST_F(Tick, HeartbeatReachesTheWindowAndReturnsToZero) {
    auto& a = criar();
    std::vector<int> pulsos;
    QObject::connect(&a, &TAplicacao::pulsou, [&](int p) { pulsos.push_back(p); });
    ASSERT_TRUE(a.ativar());
    const auto fim = std::chrono::steady_clock::now() + 5s;
    // Collects at least seven heartbeats, for up to 5 s.
    while (pulsos.size() < 7 && std::chrono::steady_clock::now() < fim)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    a.fisInativar(false);
    QCoreApplication::processEvents();
    ASSERT_GE(pulsos.size(), 7u);
    EXPECT_EQ(std::vector<int>(pulsos.begin(), pulsos.begin() + 7),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(pulsos.back(), 0);
    EXPECT_EQ(a.pulsacao(), 0);
}
