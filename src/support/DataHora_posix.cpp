/*
 * Local time through the reentrant POSIX localtime_r; false when conversion fails.
 */
#include "support/Plataforma.h"

namespace orv::plataforma {

bool horaLocal(std::time_t t, std::tm& local) {
    return localtime_r(&t, &local) != nullptr;
}

} // namespace orv::plataforma
