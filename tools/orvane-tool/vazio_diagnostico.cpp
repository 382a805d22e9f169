/*
 * Supplies a diagnostic command hook that registers nothing with the parser.
 */
#include "Comandos.h"

namespace orvtool {
void registrarComandosDiagnostico(CLI::App&) {}
} // namespace orvtool
