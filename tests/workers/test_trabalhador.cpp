// The worker base with the plain hand-over queue: passes run on the main thread while the
// worker waits, and stopping never deadlocks, even with a pass waiting to be served.

#include "workers/Trabalhador.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace orv;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// A worker whose pass runs a function given by the test (on the main thread).
class TTrabalhadorTeste : public TTrabalhador {
public:
    TTrabalhadorTeste(TExecutorPrincipal& p, milliseconds intervalo, std::function<void()> passo)
        : TTrabalhador("teste", intervalo, p), fPasso(std::move(passo)) {}
    ~TTrabalhadorTeste() override { parar(); }
    std::atomic<int> rodadas{0};

protected:
    void passoPrincipal() override {
        ++rodadas;
        fPasso();
    }

private:
    std::function<void()> fPasso;
};

// Serves the queue until `pronto` or the time runs out.
template <class F> bool servirAte(TFilaPrincipal& fila, F pronto, milliseconds limite = 5s) {
    const auto fim = steady_clock::now() + limite;
    while (!pronto()) {
        if (steady_clock::now() > fim) return false;
        fila.aguardarPasso(10ms);
        fila.servirPendentes();
    }
    return true;
}

} // namespace

TEST(Trabalhador, PassesRunOnTheMainThreadOneAtATime) {
    TFilaPrincipal fila;
    const auto principal = std::this_thread::get_id();
    std::vector<std::thread::id> onde;
    bool dentro = false, sobreposto = false;
    TTrabalhadorTeste t(fila, 1ms, [&] {
        sobreposto |= dentro;
        dentro = true;
        onde.push_back(std::this_thread::get_id());
        EXPECT_TRUE(fila.emPasso());
        dentro = false;
    });
    t.iniciar();
    ASSERT_TRUE(servirAte(fila, [&] { return t.rodadas >= 5; }));
    EXPECT_TRUE(t.parar());
    EXPECT_TRUE(t.terminado());
    EXPECT_FALSE(sobreposto);
    EXPECT_FALSE(fila.emPasso());
    for (auto id : onde)
        EXPECT_EQ(id, principal);
}

TEST(Trabalhador, StopWakesTheSleep) {
    TFilaPrincipal fila;
    TTrabalhadorTeste t(fila, 60s, [] {});
    t.iniciar();
    ASSERT_TRUE(servirAte(fila, [&] { return t.rodadas == 1; }));
    const auto inicio = steady_clock::now();
    EXPECT_TRUE(t.parar());
    EXPECT_LT(steady_clock::now() - inicio, 2s);
    EXPECT_EQ(t.rodadas, 1);
}

// The main thread stops the worker while the worker waits for a slow pass nobody has served
// yet: the stop serves it and ends.
TEST(Trabalhador, StopWhileAPassIsQueuedServesItAndEnds) {
    TFilaPrincipal fila;
    std::atomic<bool> passoFeito{false};
    TTrabalhadorTeste t(fila, 1ms, [&] {
        std::this_thread::sleep_for(400ms);
        passoFeito = true;
    });
    t.iniciar();
    ASSERT_TRUE(fila.aguardarPasso(5s));
    const auto inicio = steady_clock::now();
    EXPECT_TRUE(t.parar());
    EXPECT_LT(steady_clock::now() - inicio, 3s);
    EXPECT_TRUE(passoFeito);
    EXPECT_TRUE(t.terminado());
    EXPECT_EQ(fila.pendentes(), 0u);
}

// A pass that lets events run can meet a stop request for its own worker: waiting there would
// never end, so the stop is only asked and finishes later.
TEST(Trabalhador, StopFromInsideItsOwnPassDoesNotWait) {
    TFilaPrincipal fila;
    TTrabalhadorTeste* eu = nullptr;
    int resultadoDentro = -1;
    TTrabalhadorTeste t(fila, 1ms, [&] {
        if (resultadoDentro == -1) resultadoDentro = eu->parar() ? 1 : 0;
    });
    eu = &t;
    t.iniciar();
    ASSERT_TRUE(servirAte(fila, [&] { return resultadoDentro != -1; }));
    EXPECT_EQ(resultadoDentro, 0);
    EXPECT_TRUE(t.pararSolicitado());
    EXPECT_TRUE(t.parar());
    EXPECT_EQ(t.rodadas, 1);
}

namespace {
// The shape of a worker that sends over the network: read on the main thread, send on its own
// thread, record on the main thread. A pass that throws does not end the worker.
class TEnvio : public TTrabalhador {
public:
    explicit TEnvio(TExecutorPrincipal& p) : TTrabalhador("envio", 1ms, p) {}
    ~TEnvio() override { parar(); }
    std::thread::id principalLeu, enviou, principalMarcou;
    std::atomic<int> rodadas{0};

protected:
    void ciclo() override {
        const int rodada = ++rodadas;
        int lido = 0;
        naPrincipal([&] {
            lido = 42;
            principalLeu = std::this_thread::get_id();
            if (rodada == 1) throw std::runtime_error("falha no passo");
        });
        enviou = std::this_thread::get_id();
        const int enviado = lido + 1;
        naPrincipal([&] {
            EXPECT_EQ(enviado, 43);
            principalMarcou = std::this_thread::get_id();
        });
        if (rodada == 2) solicitarParada();
    }
};
} // namespace

TEST(Trabalhador, PartOfARoundRunsOnTheWorkersOwnThread) {
    TFilaPrincipal fila;
    TEnvio t(fila);
    t.iniciar();
    ASSERT_TRUE(servirAte(fila, [&] { return t.terminado(); }));
    EXPECT_TRUE(t.parar());
    EXPECT_EQ(t.rodadas, 2);
    EXPECT_EQ(t.principalLeu, std::this_thread::get_id());
    EXPECT_EQ(t.principalMarcou, std::this_thread::get_id());
    EXPECT_NE(t.enviou, std::this_thread::get_id());
}
