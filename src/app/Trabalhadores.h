#pragma once
// The backup and error workers for a shell: the headless run and the window both start them
// with the test responder.

namespace orv {

class TAplicacao;

// Gives the shell the factories of the backup and error workers and the backup's "still
// something to send" check.
void instalarTrabalhadores(TAplicacao& app);

} // namespace orv
