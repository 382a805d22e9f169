#pragma once
// Recording what the device did while the database did not hear of it. A sale is marked in flight
// in the SAT control row (ZVCCECFI) before the device is called; when the device's last coupon
// then differs from the key the control row remembers, that coupon belongs to the operation in
// flight and is recorded into its queue row, found by its identity (origin, operation, shop,
// serial), once. The coupon itself comes from the file the component saved, else from the device
// (last fiscal session, or the session this process last used), else from its key alone. A
// cancellation the device made for a row is found the same way, by its chCanc.

#include "fiscal/Ambiente.h"
#include "fiscal/StatusSAT.h"
#include "support/DataHora.h"

#include <cstdint>
#include <functional>
#include <string>

namespace orv {

// The SAT control row of this shop and device.
struct TControle {
    TDateTime CFIDATCCE = 0;
    std::string CFIHORCCE;
    std::string CFIUCHCCE;
    std::int64_t CFIUOPCCE = 0;
    std::string CFIUTPCCE;
    std::string CFISTACCE;
    std::int64_t CFINLJCCE = 0;
};

// Reads the control row for the device serial, creating it when missing. False with the database
// message (or an empty text when the row is still missing after the insert).
bool lerControle(TAmbiente& amb, const std::string& cSerie, TControle& ctl, std::string& cError);

// An operation was left in flight and the device has issued a coupon since.
bool precisaRecuperar(const TControle& ctl, const std::string& cUltimoCFe);

struct TResultadoRecuperacao {
    int nCupom = 0;          // coupon number recorded (0: none)
    std::int64_t nRecno = 0; // queue row that holds it now (0: none)
    bool lGravado = false;   // this call recorded it (it was not in the row before)
};

struct TICF;
// The item insert of ZVICFCFI for one record.
std::string sqlInsercaoItem(const TICF& item);

// Records the device's last coupon into the queue row of the operation in flight, with its items,
// order updates and notification, in one transaction with the control-row statement that
// `controle` gives for the row found (0 when none). A row that already holds that coupon gets
// nothing but the control-row statement. False with the database message when the transaction
// fails: then nothing changed and the next run tries again.
bool recuperarVenda(TAmbiente& amb, const TSATInfo& info, const TControle& ctl, int nEmissor,
                    const std::function<std::string(std::int64_t nRecno)>& controle,
                    TResultadoRecuperacao& res, std::string& cError);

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

// Evidence that the device already cancelled the coupon `cChCanc` ("CFe" + key): an authorised
// cancellation file saved under SATCFe/, or the device's last fiscal session (or the one this
// process last used). Only day folders from `dDesde` on are searched (a coupon is cancelled
// after it was issued). On true the component's CFeCanc holds the authorised cancellation.
bool procurarCancelamento(TAmbiente& amb, const std::string& cChCanc, TDateTime dDesde = 0);

} // namespace orv
