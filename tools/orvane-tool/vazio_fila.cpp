#include "Comandos.h"

namespace orvtool {
void registrarComandosFila(CLI::App&) {}
} // namespace orvtool
