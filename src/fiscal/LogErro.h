#pragma once
// The error-log queue: failures that read as errors are queued in ZVODECFI for the error reporter
// to forward to the maker.

#include "fiscal/DadosFila.h"

#include <string>
#include <string_view>

namespace orv {

class TOrvane_DataModule;

// Whether a status text reads as an error and is queued: its upper-case form holds "FALHA",
// "ERRO", "REJEI" or "NOTA(S) NAO CONFIRMADAS".
bool textoIndicaErro(std::string_view cTexto);

// The insert of one queue entry for the queue row `fila` (CFIPRCODE 'EME').
std::string sqlLogErro(const TDadosFila& fila, std::string_view cMensagem);

// Logs "Registrando LOG de erro...", runs the insert in its own transaction and logs "Ok" or the
// database message (red). The failure is not retried; the result says whether the row was written.
bool registrarLogErro(TOrvane_DataModule& dm, const TDadosFila& fila, const std::string& cMensagem);

// The classification step of a failed row: T is the row's status text (code, " - ", message,
// already without accents and line breaks). When it reads as an error, logs "Status " + T in red
// and queues it with registrarLogErro; otherwise logs it in black. True when it was queued.
bool registrarStatusErro(TOrvane_DataModule& dm, const TDadosFila& fila, const std::string& T);

} // namespace orv
