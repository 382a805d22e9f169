#pragma once
// The cancellation pipeline: the queued cancellation (the queue query positioned on its row)
// cancels the coupon stored in the row through the device, or the row ends in "ER". A
// cancellation the device already made for this row is recorded from its evidence, never sent
// twice.

#include "fiscal/Ambiente.h"

#include <string>

namespace orv {

namespace canc {
class TCFeCanc;
}
using canc::TCFeCanc;
struct TDadosFila;

// The whole cancellation pipeline for the current row of amb.dm.qryProcessa; true when the row
// ends CC.
bool cancelarVenda(TAmbiente& amb, const std::string& cArquivoIni);

// Records the cancellation the device made for the queue row `fila` in one transaction: the row
// (CC, guarded to change exactly that row), the order tables and the reason read from the INI
// text `cIni`. `canc` is the authorised cancellation, or nullptr when only the device's "already
// cancelled" answer for this very coupon proves it (then no number nor XML is known). `cExtra`
// joins the transaction (the mark's removal). K: the cancellation coupon's number.
bool gravarCancelamentoFila(TAmbiente& amb, const TDadosFila& fila, const std::string& cIni,
                            TCFeCanc* canc, const std::string& cExtra, int& K,
                            std::string& cError);

} // namespace orv
