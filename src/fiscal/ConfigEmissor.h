#pragma once
// The emitter's settings as activation reads them: the SAT device row of this emitter
// (ZVEDFCFI), Vendara's own settings (ZVCFGCFI), and the checks that refuse to start on them.
// The shell runs them at activation; the technicians' diagnosis runs the same reads.

#include "fiscal/Ambiente.h"

#include <string>
#include <string_view>

namespace orv {

// The oldest Vendara (text-mode version and release) Orvane works with.
inline constexpr std::string_view VERSAO_MINIMA_VD = "3.12.168";

// The device row of emitter `emissor` into the device fields of `disp`. False with the message:
// the database's, or that the row is missing.
bool lerDispositivoSAT(TOrvane_DataModule& dm, const std::string& emissor, TVDConfig& disp,
                       std::string& cError);

// Vendara's settings into `cfg` (company, versions, shop, tax regime, connection mode and the
// optional ones with their defaults); the company name comes unscrambled. A required value that
// is missing is shown as the data module shows it (a message box) and gives false.
bool lerConfigVendara(TOrvane_DataModule& dm, TVDConfig& cfg);

// Copies the device fields of `disp` into `cfg`.
void copiarDispositivo(const TVDConfig& disp, TVDConfig& cfg);

// What in the merged settings refuses the activation ("" when nothing).
std::string faltaNoEmissor(const TVDConfig& cfg);

// Vendara's version as it is compared ("3.12.168": version, release of three digits).
std::string versaoVD(const TVDConfig& cfg);
// Compared as text, character by character, as Vendara writes its versions.
bool versaoVDCompativel(const TVDConfig& cfg);

} // namespace orv
