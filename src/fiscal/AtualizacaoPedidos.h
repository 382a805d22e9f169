#pragma once
// Vendara's own records of an issued or cancelled coupon: the document that originated the sale
// (an order of ZVPEDCFI or a record of another POS table, ZV + origin + CFI), the orders linked
// to it, an order's delivery entry and its movement history, and the update notifications of a
// replicated shop. The routines only build SQL text, appended to the caller's script, which runs
// as one transaction; each statement ends with ";".
//
// Origins other than PED, FCO and LOT have no known status columns: their record gets the coupon
// columns only, as LOT does, so that an unknown origin never breaks the sale's script. An origin
// that is not three letters or digits cannot name a table and gets no statement at all.
// `agora` is the moment used for {today}/{now} (the local clock by default).

#include "fiscal/Ambiente.h"
#include "support/DataHora.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

class TOrvane_DataModule;

// "CFI" + suffix + origin; the suffix "DTC" becomes "DCF" for every origin but "PED".
std::string colunaOrigem(std::string_view cOrigem, std::string_view cSufixo);

// The origin record after an emission.
void sqlEmissaoOrigem(std::string& cScript, std::string_view cOrigem, std::int64_t nOperacao,
                      std::string_view cCondicaoExtra, std::string_view cSerie, TDateTime dData,
                      std::int64_t nCupom, std::int64_t nEmissor, std::int64_t nLoja);

// An order after an emission, with its delivery entry and history (config.CFIURECTR not "N" and
// nCodigoPET > 0) and its notification (config.CFICNXCTR "S"). With an extra condition, the
// delivery entry, history and notification are written only when the condition lets the order
// itself be updated (they are then put before the order's update and read the order as it was).
void sqlEmissaoPedido(std::string& cScript, const TVDConfig& config, std::int64_t nPedido,
                      std::int64_t nLoja, std::string_view cCondicaoExtra, std::string_view cSerie,
                      TDateTime dData, std::int64_t nCupom, std::int64_t nEmissor,
                      std::int64_t nCodigoPET, TDateTime agora = orv::agora());

// The origin record after a cancellation.
void sqlCancelamentoOrigem(std::string& cScript, std::string_view cOrigem, std::int64_t nOperacao,
                           std::string_view cCondicaoExtra, std::int64_t nLoja);

// An order after a cancellation (nCupom is accepted and not used); an extra condition works as
// for the emission.
void sqlCancelamentoPedido(std::string& cScript, const TVDConfig& config, std::int64_t nCupom,
                           std::int64_t nPedido, std::int64_t nLoja, std::int64_t nCodigoPET,
                           std::string_view cCondicaoExtra, TDateTime agora = orv::agora());

// The orders linked to a non-PED document (ZVIFCCFI for FCO, ZVITLCFI otherwise), stamped on
// emission (only those without a coupon) or reverted on cancellation (only those without a
// coupon or with exactly this one). Reads through dm.qryServer; false with the database message
// when the select fails. No linked order is success.
bool sqlPedidosVinculados(TOrvane_DataModule& dm, const TVDConfig& config, std::string& cScript,
                          std::string_view cOrigem, bool lCancelamento, TDateTime dData,
                          std::int64_t nEmissor, std::int64_t nCupom, std::string_view cSerie,
                          std::int64_t nLoja, std::int64_t nOperacao, std::string& cError,
                          TDateTime agora = orv::agora());

// The delivery code of an order (ZVPETCFI, kinds other than TRF), 0 when none or on failure.
std::int64_t codigoPET(TOrvane_DataModule& dm, std::int64_t nPedido, std::int64_t nLoja);

// The notification of a changed record (only when config.CFICNXCTR is exactly "S").
void registrarAtualizacao(std::string& cScript, const TVDConfig& config, std::string_view cTabela,
                          std::string_view cChave, TDateTime agora = orv::agora());

// The notification key of a record: "123|1".
std::string chaveAtualizacao(std::int64_t nCodigo, std::int64_t nLoja);

} // namespace orv
