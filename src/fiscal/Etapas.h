#pragma once
// What the emission and cancellation pipelines share beyond their public entry points: the stage
// runner, SQL literals, the day folders under SATCFe/, the session of the last fiscal command,
// and the named points where tests stop the process to prove the recovery.

#include "support/DataHora.h"
#include "support/Valor.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Runs one stage: its result, or false with the message of what it raised; a failure without
// a message becomes "Erro desconhecido: " + nome.
bool executarEtapa(std::string_view nome, std::string& cError, const std::function<bool()>& etapa);

struct TAmbiente;

// The program's version, written into every coupon row it records.
inline constexpr const char* VERSAO_PROGRAMA = "1.0.012";

// The serial check's failure text: the device's and the settings' serials as they are.
std::string mensagemSerieDivergente(const std::string& cEquipamento, const std::string& cConfig);
// The end of every run: de-initialise the component (a failure is logged), delete the INI file,
// clear the "sending" flag.
void finalizarOperacao(TAmbiente& amb, const std::string& cArquivoIni);
// The frame of one run of a pipeline on a queue row (`cSerie`, INI text `cIni`): a row without a
// SAT serial fails at once (the message is also shown in a dialog), otherwise the INI text is
// written to cArquivoIni and `processar` runs with the "sending" flag up (what it raises becomes
// the error). Then "Ok" is logged and `concluida` runs, or the error (an empty one becomes
// "Erro desconhecido" for `nome`) is logged in red and handed to `falhou`; finalizarOperacao
// either way. Returns what `processar` returned.
bool executarOperacao(TAmbiente& amb, const std::string& cSerie, const std::string& cIni,
                      const std::string& cArquivoIni, std::string_view nome,
                      const std::function<bool(std::string& cError)>& processar,
                      const std::function<void()>& concluida,
                      const std::function<void(const std::string& cError)>& falhou);

// SQL literals of the usual kinds.
std::string sqlC(std::string_view texto);
std::string sqlI(std::int64_t valor);
std::string sqlN(double valor);
std::string sqlN(Currency valor);
std::string sqlD(TDateTime data);
std::string sqlH(TDateTime hora);

// The day folders under base + "SATCFe/" (named "YY-MM-DD"), newest first.
std::vector<std::string> pastasDiaSAT(const std::string& pastaBase);

namespace teste {
// Measuring runs see each stage executarEtapa ran and how long it took. Unset in the program.
extern std::function<void(std::string_view etapa, double segundos)> etapaConcluida;
// Called at each named point of the pipelines ("venda_autorizada", "venda_script", ...). Tests
// set it in a child process to stop there as a crash would.
extern std::function<void(std::string_view ponto)> pontoDeParada;
} // namespace teste
inline void pontoDeParada(std::string_view ponto) {
    if (teste::pontoDeParada) teste::pontoDeParada(ponto);
}

} // namespace orv
