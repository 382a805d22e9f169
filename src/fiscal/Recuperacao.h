#pragma once
// Settling what the device did while the database did not hear of it. Each command is marked in
// flight (fiscal/Voo.h) with its queue row and session number before the device is called; the
// marks left behind are settled here, at activation, before every sale and before a row's
// cancellation: the device's answer for the marked session (or the saved authorised file whose
// content is the sale that was sent) is recorded on the marked row and on no other; a device
// that provably never ran the command frees the row to be sent; anything else keeps the mark.

#include "fiscal/Ambiente.h"
#include "fiscal/StatusSAT.h"
#include "fiscal/Voo.h"
#include "support/DataHora.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

struct TICF;
struct TDadosFila;
// The item insert of ZVICFCFI for one record.
std::string sqlInsercaoItem(const TICF& item);

// The order updates of an issued coupon (origin record, linked orders, notification), appended
// to the script. False with the message when the linked orders cannot be read.
bool sqlPosEmissao(TAmbiente& amb, std::string& cScript, const std::string& cOrigem,
                   std::int64_t nOperacao, std::int64_t nLoja, const std::string& cSerie,
                   TDateTime dData, std::int64_t nCupom, std::int64_t nEmissor,
                   std::string& cError);

// Loads "AD" + key + ".xml" from the newest day folder holding it into the component's CFe. A
// file that cannot be read, is cut short (no closing "</CFe>") or holds another key counts as
// missing (false).
bool carregarUltimoXml(TAmbiente& amb, const std::string& cChave);

// An authorised cancellation of the coupon `cChCanc` ("CFe" + key) saved under SATCFe/ (from
// `dDesde` on). On true the component's CFeCanc holds it.
bool procurarCancelamento(TAmbiente& amb, const std::string& cChCanc, TDateTime dDesde = 0);

// The row's columns the recordings need, by SR_RECNO; false when the row does not exist.
struct TEstadoFila {
    bool lEmitida = false;   // CFIDATNFC set
    bool lCancelada = false; // CFIDTCNFC set
    std::string cChave;      // CFICHVNFC
    std::string cStatus;     // CFIPRCNFC
    int nCupom = 0;          // CFINCFNFC
};
bool lerFila(TAmbiente& amb, std::int64_t nRecno, TDadosFila& fila, TEstadoFila& estado,
             std::string& cError);

struct TResultadoMarcas {
    bool lFilaGravada = false;  // the current row's sale was recorded now (nCupom)
    int nCupom = 0;
    bool lFilaAguarda = false;  // the current row has a mark that could not be settled
    std::string cMotivo;        // why it waits
    std::vector<TMarcaVoo> restantes; // the marks still kept
};

// Settles every mark in `marcas` (those in their pause between tries are skipped unless
// lForcar). nFilaAtual: the row about to be processed. False only when the device or the
// database failed in a way that stops the whole run (cError); a mark that cannot be settled is
// kept and reported, and the call goes on.
bool resolverMarcas(TAmbiente& amb, const TSATInfo& info, std::vector<TMarcaVoo> marcas,
                    std::int64_t nFilaAtual, bool lForcar, TResultadoMarcas& res,
                    std::string& cError);

} // namespace orv
