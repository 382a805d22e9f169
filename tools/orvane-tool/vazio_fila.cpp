/*
 * Supplies both queue command hooks as bodies that add no subcommands.
 */
#include "Comandos.h"

namespace orvtool {
void registrarComandosFila(CLI::App&) {}
void registrarComandosFilaResolver(CLI::App&) {}
} // namespace orvtool
