#pragma once
// The process's environment variables, changed as each system allows (Ambiente_posix.cpp,
// Ambiente_win.cpp): tests and tools point the program at other files and services this way.

#include <string>

namespace orv {

// Sets the variable for this process and the programs it starts.
void definirAmbiente(const std::string& nome, const std::string& valor);
// Removes it.
void apagarAmbiente(const std::string& nome);

} // namespace orv
