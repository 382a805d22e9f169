/*
 * Waits with WSAPoll on the Winsock socket handle; any negative result is Erro.
 */
#include "support/Soquete.h"

#include <winsock2.h>

namespace orv {

TEsperaSoquete esperarSoquete(std::intptr_t soquete, bool escrever, int ms) {
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(soquete);
    p.events = escrever ? POLLWRNORM : POLLRDNORM;
    const int r = ::WSAPoll(&p, 1, ms);
    if (r > 0) return TEsperaSoquete::Pronto;
    if (r == 0) return TEsperaSoquete::Tempo;
    return TEsperaSoquete::Erro;
}

} // namespace orv
