#pragma once
// The cancellation pipeline: the queued cancellation (the queue query positioned on its row)
// cancels the coupon stored in the row through the device, or the row ends in "ER". A
// cancellation the device already made for this row is recorded from its evidence, never sent
// twice.

#include "fiscal/Ambiente.h"

#include <string>

namespace orv {

// The whole cancellation pipeline for the current row of amb.dm.qryProcessa; true when the row
// ends CC.
bool cancelarVenda(TAmbiente& amb, const std::string& cArquivoIni);

} // namespace orv
