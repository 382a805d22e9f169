#include "support/Console.h"

#include <windows.h>

#include <atomic>

namespace orv {

namespace {
std::atomic<bool> gParada{false};
HANDLE gConcluida = nullptr;

BOOL WINAPI aoControle(DWORD evento) {
    gParada.store(true);
    // After the handler of these returns the system ends the process: wait for the sale under
    // way to be recorded, within the time the system gives.
    if (evento == CTRL_CLOSE_EVENT || evento == CTRL_LOGOFF_EVENT ||
        evento == CTRL_SHUTDOWN_EVENT) {
        if (gConcluida) WaitForSingleObject(gConcluida, 4500);
    }
    return TRUE;
}
} // namespace

bool prepararConsole() {
    SetConsoleOutputCP(CP_UTF8);
    HANDLE saida = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD modo = 0;
    if (saida == INVALID_HANDLE_VALUE || !GetConsoleMode(saida, &modo)) return false;
    return SetConsoleMode(saida, modo | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void instalarPedidoParada() {
    if (!gConcluida) gConcluida = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(aoControle, TRUE);
}

bool paradaPedida() {
    return gParada.load();
}

void paradaConcluida() {
    if (gConcluida) SetEvent(gConcluida);
    SetConsoleCtrlHandler(aoControle, FALSE);
}

} // namespace orv
