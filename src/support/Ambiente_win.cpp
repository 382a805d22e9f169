#include "support/Ambiente.h"

#include <cstdlib>

namespace orv {

void definirAmbiente(const std::string& nome, const std::string& valor) {
    ::_putenv_s(nome.c_str(), valor.c_str());
}

void apagarAmbiente(const std::string& nome) {
    // An empty value removes the variable.
    ::_putenv_s(nome.c_str(), "");
}

} // namespace orv
