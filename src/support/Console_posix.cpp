/*
 * Notes SIGINT and SIGTERM in an atomic flag that paradaPedida reads, and restores the default
 * handlers when the program finishes.
 */
#include "support/Console.h"

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace orv {

namespace {
std::atomic<bool> gParada{false};

extern "C" void aoSinal(int) {
    gParada.store(true);
}
} // namespace

bool prepararConsole() {
    return ::isatty(STDOUT_FILENO) == 1;
}

void instalarPedidoParada() {
    struct sigaction sa {};
    sa.sa_handler = aoSinal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls that the signal interrupted resume instead of failing.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool paradaPedida() {
    return gParada.load();
}

void paradaConcluida() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

} // namespace orv
