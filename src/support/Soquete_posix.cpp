/*
 * Waits with poll; an interrupted wait (EINTR) counts as a timeout, not an error.
 */
#include "support/Soquete.h"

#include <poll.h>

#include <cerrno>

namespace orv {

TEsperaSoquete esperarSoquete(std::intptr_t soquete, bool escrever, int ms) {
    pollfd p{static_cast<int>(soquete), static_cast<short>(escrever ? POLLOUT : POLLIN), 0};
    const int r = ::poll(&p, 1, ms);
    if (r > 0) return TEsperaSoquete::Pronto;
    // A signal interrupting poll reports Tempo, so callers that retry on Tempo simply wait again.
    if (r == 0 || errno == EINTR) return TEsperaSoquete::Tempo;
    return TEsperaSoquete::Erro;
}

} // namespace orv
