#pragma once
// The headless run for Linux point-of-sale servers, the demo and the end-to-end tests:
//   orvane --sem-janela [--pasta DIR] [--ate-esvaziar] [--limite-segundos N]
// It activates at start, logs to standard output and the daily file, answers its own dialogs
// (messages are logged, confirmations are yes) and, on SIGINT/SIGTERM, lets the row being sent
// finish, deactivates and exits 0. With --ate-esvaziar it deactivates and exits 0 once nothing
// of this emitter waits; --limite-segundos ends a stuck run with a message and exit 1.

namespace orv {

// True when the arguments ask for the headless run.
bool pedeSemJanela(int argc, char** argv);
// Runs it; the process's exit code. Creates its own QCoreApplication.
int executarSemJanela(int argc, char** argv);

} // namespace orv
