/*
 * Local time through localtime_s (destination first); false when it reports an error.
 */
#include "support/Plataforma.h"

namespace orv::plataforma {

bool horaLocal(std::time_t t, std::tm& local) {
    return localtime_s(&local, &t) == 0;
}

} // namespace orv::plataforma
