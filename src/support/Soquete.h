#pragma once
// Waiting on a network socket, for the database connection that must stay interruptible while
// it connects. Each platform answers in its own file (Soquete_posix.cpp, Soquete_win.cpp).

#include <cstdint>

namespace orv {

enum class TEsperaSoquete { Pronto, Tempo, Erro };

// Waits up to `ms` milliseconds for the socket to be readable (`escrever` false) or writable.
TEsperaSoquete esperarSoquete(std::intptr_t soquete, bool escrever, int ms);

} // namespace orv
