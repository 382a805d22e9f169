#pragma once
// The console of the headless run: whether its output is a terminal that shows colours, and the
// operating system's request to stop (SIGINT or SIGTERM here; Ctrl+C, Ctrl+Break, the console
// window closing, logoff or shutdown on Windows). One implementation file per system
// (Console_posix.cpp, Console_win.cpp).

namespace orv {

// Prepares standard output for UTF-8 text; true when it is a terminal that takes ANSI colours.
bool prepararConsole();

// Installs the handlers: from then on a request to stop is only noted, so that the program can
// finish the sale under way and record it before it ends.
void instalarPedidoParada();
// True once a request to stop came (cheap; any thread).
bool paradaPedida();
// The program has finished: the handlers go away. On Windows a console that is closing waits
// for this (within the few seconds the system allows) before the process is ended.
void paradaConcluida();

} // namespace orv
