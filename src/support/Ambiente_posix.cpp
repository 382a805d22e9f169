/*
 * Sets and removes environment variables through POSIX setenv and unsetenv, overwriting existing
 * values.
 */
#include "support/Ambiente.h"

#include <cstdlib>

namespace orv {

void definirAmbiente(const std::string& nome, const std::string& valor) {
    ::setenv(nome.c_str(), valor.c_str(), 1);
}

void apagarAmbiente(const std::string& nome) {
    ::unsetenv(nome.c_str());
}

} // namespace orv
