#pragma once
// Background workers. A worker is a thread that sleeps its interval and hands its pass to the
// main thread, waiting until the pass has run there: everything that touches the database, the
// log or the shared state runs on the main thread, so no locks guard them. A worker whose pass
// waits on the network outside the shop runs that part on its own thread, between two main-thread
// parts ("read rows on the main thread → send from the worker → mark and log on the main
// thread"), so the window and the sales never wait for it.
//
// Stopping sets the stop flag, wakes the sleep and waits for the thread to end while the main
// thread keeps serving passes already handed to it, so a worker caught handing over its pass can
// finish: stopping never deadlocks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orv {

// How a worker reaches the main thread.
class TExecutorPrincipal {
public:
    virtual ~TExecutorPrincipal() = default;
    // From a worker thread: runs `passo` on the main thread and returns once it has run there.
    // False when it did not run (the executor is closed). An exception thrown by `passo` is
    // caught on the main thread and not passed back.
    virtual bool executar(std::function<void()> passo) = 0;
    // On the main thread: runs the passes handed over so far. Called while the main thread waits
    // for a worker to end, and by the event loop when woken.
    virtual void servirPendentes() = 0;
    // True on the main thread while it runs a pass (a pass may let events run, and an event may
    // try to stop a worker whose pass is in progress under it).
    virtual bool emPasso() const = 0;
};

// The hand-over queue in plain C++: passes wait in a queue until the main thread serves them.
// avisar() tells the main thread that a pass is waiting; the shell overrides it to post a wake-up
// to its event loop, tests serve the queue themselves.
class TFilaPrincipal : public TExecutorPrincipal {
public:
    TFilaPrincipal();
    ~TFilaPrincipal() override;

    bool executar(std::function<void()> passo) override;
    void servirPendentes() override;
    bool emPasso() const override;

    // Passes handed over afterwards are refused (executar returns false); passes already waiting
    // are still run by the next servirPendentes.
    void fechar();
    bool fechada() const;
    // Passes waiting now.
    std::size_t pendentes() const;
    // Blocks the calling (main) thread until a pass waits or `limite` passes; true when one waits.
    bool aguardarPasso(std::chrono::milliseconds limite);

protected:
    // Called from the worker thread after a pass was queued. Default: nothing.
    virtual void avisar() {}

private:
    struct TPedido;
    mutable std::mutex fMutex;
    std::condition_variable fCond;
    std::deque<std::shared_ptr<TPedido>> fFila;
    bool fFechada = false;
    std::thread::id fPrincipal;
    int fProfundidade = 0; // passes running on the main thread (nested through event pumping)
};

// The worker thread base. Created stopped; iniciar() starts the thread, parar() (main thread)
// ends it. The object is destroyed by its owner after it has stopped (the destructor stops it).
class TTrabalhador {
public:
    TTrabalhador(std::string nome, std::chrono::milliseconds intervalo,
                 TExecutorPrincipal& principal);
    virtual ~TTrabalhador();
    TTrabalhador(const TTrabalhador&) = delete;
    TTrabalhador& operator=(const TTrabalhador&) = delete;

    const std::string& nome() const { return fNome; }
    std::chrono::milliseconds intervalo() const { return fIntervalo; }

    // Starts the thread (nothing when already started).
    void iniciar();
    // Main thread: asks the thread to end, wakes its sleep and waits for it, serving the passes
    // handed to the main thread meanwhile; true once the thread has ended (also when it was never
    // started). False, without waiting, when this worker's own pass is running further down the
    // main thread's stack (events let run from inside it): waiting would never end; the stop
    // was asked and the caller tries again after the pass.
    bool parar();
    // Asks the thread to end without waiting (any thread).
    void solicitarParada();

    bool iniciado() const { return fIniciado; }
    // The thread body has returned.
    bool terminado() const { return fTerminado.load(); }
    bool pararSolicitado() const { return fParar.load(); }

protected:
    // The thread body. Default: aoIniciar(); then ciclo() until asked to stop; then aoTerminar().
    virtual void executar();
    // One round on the worker thread. Default: the pass on the main thread, then the sleep.
    virtual void ciclo();
    // The pass run on the main thread by the default round.
    virtual void passoPrincipal() {}
    // Worker-thread hooks around the loop.
    virtual void aoIniciar() {}
    virtual void aoTerminar() {}

    // From the worker thread: runs `fn` on the main thread and waits for it. False when it did
    // not run.
    bool naPrincipal(std::function<void()> fn);
    // Sleeps up to `tempo` (the interval by default); false when woken by a stop request.
    bool dormir(std::chrono::milliseconds tempo);
    bool dormir() { return dormir(fIntervalo); }

    TExecutorPrincipal& principal() { return fPrincipal; }

private:
    void corpo();

    std::string fNome;
    std::chrono::milliseconds fIntervalo;
    TExecutorPrincipal& fPrincipal;
    std::thread fThread;
    bool fIniciado = false;
    std::atomic<bool> fParar{false};
    std::atomic<bool> fTerminado{false};
    std::atomic<bool> fPassoEmCurso{false}; // our pass runs on the main thread now
    std::mutex fMutex;
    std::condition_variable fAcordar;
};

} // namespace orv
