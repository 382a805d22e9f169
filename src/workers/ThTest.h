#pragma once
// The liveness responder: while processing is on, every 1300 ms it answers the POS's test
// requests for this emitter (queue rows "TS" become "CT") and moves the heartbeat 1..5 that the
// window shows; the heartbeat is 0 before the first round and after stopping.

#include "fiscal/Ambiente.h"
#include "workers/Trabalhador.h"

#include <atomic>
#include <functional>

namespace orv {

class TThTest : public TTrabalhador {
public:
    static constexpr std::chrono::milliseconds INTERVALO{1300};

    TThTest(TAmbiente& amb, TExecutorPrincipal& principal,
            std::chrono::milliseconds intervalo = INTERVALO);
    ~TThTest() override;

    // Called from the worker thread with each heartbeat position (0..5). Set before iniciar().
    std::function<void(int)> aoPulsar;
    int pulsacao() const { return fPosicao.load(); }
    // The heartbeat counter of the rounds (1..5 once running).
    int contador() const { return fCount.load(); }

    // One pass: answers the waiting requests. Main thread; public so the shell and tests can run
    // it directly.
    void Sincronizar();

protected:
    void aoIniciar() override;
    void ciclo() override;
    void aoTerminar() override;

private:
    void pulsar(int posicao);

    TAmbiente& fAmb;
    std::atomic<int> fCount{0};
    std::atomic<int> fPosicao{0};
};

} // namespace orv
