/*
 * Implements the hand-over queue and the worker thread base. A worker queues a TPedido and blocks
 * on fCond until the main thread runs it in servirPendentes, or the queue's destruction releases
 * it. parar sets the stop flag, then alternates serving the queue with short waits for the
 * thread's end, so a worker blocked in a hand-over can finish. fPassoEmCurso lets parar refuse
 * when the worker's own pass runs beneath it.
 */
#include "workers/Trabalhador.h"

namespace orv {

// Shared between the waiting worker and the main thread: `feito` releases the waiter, `executado`
// tells it whether the pass ran.
struct TFilaPrincipal::TPedido {
    std::function<void()> passo;
    bool feito = false;
    bool executado = false;
};

// The constructing thread is taken as the main thread, so the queue must be built there.
TFilaPrincipal::TFilaPrincipal() : fPrincipal(std::this_thread::get_id()) {}

TFilaPrincipal::~TFilaPrincipal() {
    // Nobody will serve what still waits: let its workers go.
    std::lock_guard lk(fMutex);
    // Waiters are released with `executado` false, so their executar returns false.
    fFechada = true;
    for (auto& p : fFila)
        p->feito = true;
    fFila.clear();
    fCond.notify_all();
}

bool TFilaPrincipal::executar(std::function<void()> passo) {
    // On the main thread the pass runs inline; it returns true even when the pass threw, since the
    // exception is swallowed.
    if (std::this_thread::get_id() == fPrincipal) {
        // Already on the main thread: nothing to hand over.
        {
            std::lock_guard lk(fMutex);
            if (fFechada) return false;
            // Counted so emPasso reports true during an inline pass as well.
            ++fProfundidade;
        }
        try {
            passo();
        } catch (...) {
        }
        std::lock_guard lk(fMutex);
        --fProfundidade;
        return true;
    }
    auto pedido = std::make_shared<TPedido>();
    pedido->passo = std::move(passo);
    {
        std::lock_guard lk(fMutex);
        // Checked under the same lock as the push, so no pass is queued after fechar or the
        // destructor marked the queue closed.
        if (fFechada) return false;
        fFila.push_back(pedido);
    }
    fCond.notify_all();
    avisar();
    std::unique_lock lk(fMutex);
    // Passes still queued when fechar is called keep their workers waiting until a later
    // servirPendentes runs them.
    fCond.wait(lk, [&] { return pedido->feito; });
    return pedido->executado;
}

void TFilaPrincipal::servirPendentes() {
    for (;;) {
        std::shared_ptr<TPedido> pedido;
        {
            std::lock_guard lk(fMutex);
            // Loops until empty, so passes queued while one runs are served in the same call.
            if (fFila.empty()) return;
            pedido = fFila.front();
            fFila.pop_front();
            ++fProfundidade;
        }
        try {
            // Runs outside the lock, since the pass may queue work or ask emPasso, and the mutex
            // is not recursive.
            pedido->passo();
        } catch (...) {
            // A pass reports its own failures; nothing may escape into the event loop.
        }
        // The pass may hold references into the waiting worker's stack, so it is released before
        // the worker is woken.
        pedido->passo = nullptr;
        {
            std::lock_guard lk(fMutex);
            --fProfundidade;
            pedido->feito = true;
            pedido->executado = true;
        }
        fCond.notify_all();
    }
}

bool TFilaPrincipal::emPasso() const {
    std::lock_guard lk(fMutex);
    return fProfundidade > 0;
}

void TFilaPrincipal::fechar() {
    std::lock_guard lk(fMutex);
    fFechada = true;
}

bool TFilaPrincipal::fechada() const {
    std::lock_guard lk(fMutex);
    return fFechada;
}

std::size_t TFilaPrincipal::pendentes() const {
    std::lock_guard lk(fMutex);
    return fFila.size();
}

bool TFilaPrincipal::aguardarPasso(std::chrono::milliseconds limite) {
    std::unique_lock lk(fMutex);
    // Returns true at once when a pass already waits.
    return fCond.wait_for(lk, limite, [&] { return !fFila.empty(); });
}

// ---------------------------------------------------------------------------------------------

TTrabalhador::TTrabalhador(std::string nome, std::chrono::milliseconds intervalo,
                           TExecutorPrincipal& principal)
    : fNome(std::move(nome)), fIntervalo(intervalo), fPrincipal(principal) {}

TTrabalhador::~TTrabalhador() {
    // Owners stop their workers first; this only makes sure no thread outlives the object.
    solicitarParada();
    if (fThread.joinable()) {
        // parar fails only while this worker's own pass is under way on the main thread; the
        // thread is then detached instead of joined.
        if (!parar())
            fThread.detach(); // cannot happen with a well-behaved owner; never block forever
    }
}

void TTrabalhador::iniciar() {
    // Never restarts: fIniciado stays true after a stop.
    if (fIniciado) return;
    fIniciado = true;
    fThread = std::thread([this] { corpo(); });
}

void TTrabalhador::corpo() {
    try {
        executar();
    } catch (...) {
        // No exception leaves a worker thread.
    }
    {
        std::lock_guard lk(fMutex);
        // Set under fMutex so the predicate wait in parar cannot miss the notification.
        fTerminado = true;
    }
    fAcordar.notify_all();
}

void TTrabalhador::solicitarParada() {
    {
        std::lock_guard lk(fMutex);
        fParar = true;
    }
    fAcordar.notify_all();
}

bool TTrabalhador::parar() {
    if (!fIniciado) return true;
    solicitarParada();
    // With our pass running further down this stack, the worker waits for that pass and waiting
    // here would never end.
    if (!fTerminado && fPassoEmCurso) return false;
    // Serve the passes handed to the main thread while waiting: the worker may be waiting for
    // one of them right now.
    for (;;) {
        // Polls every 2 ms and serves between waits, because the worker may queue a pass after any
        // given serve.
        fPrincipal.servirPendentes();
        std::unique_lock lk(fMutex);
        if (fAcordar.wait_for(lk, std::chrono::milliseconds(2), [&] { return fTerminado.load(); }))
            break;
    }
    // Serves what was queued between the last serve and the thread's end before joining.
    fPrincipal.servirPendentes();
    if (fThread.joinable()) fThread.join();
    return true;
}

void TTrabalhador::executar() {
    aoIniciar();
    // The stop flag is checked only between rounds; a round under way finishes, with its sleep cut
    // short.
    while (!pararSolicitado())
        ciclo();
    aoTerminar();
}

void TTrabalhador::ciclo() {
    naPrincipal([this] { passoPrincipal(); });
    dormir();
}

bool TTrabalhador::naPrincipal(std::function<void()> fn) {
    // `fn` is captured by reference; this holds because executar returns only after the pass ran
    // or was dropped.
    return fPrincipal.executar([this, &fn] {
        fPassoEmCurso = true;
        try {
            fn();
        } catch (...) {
            // Cleared on the exception path too, or a later parar would keep refusing; the rethrow
            // is swallowed by the executor.
            fPassoEmCurso = false;
            throw;
        }
        fPassoEmCurso = false;
    });
}

bool TTrabalhador::dormir(std::chrono::milliseconds tempo) {
    std::unique_lock lk(fMutex);
    // Returns false at once when the stop was already asked; true only after the full wait with no
    // stop.
    return !fAcordar.wait_for(lk, tempo, [&] { return fParar.load(); });
}

} // namespace orv
