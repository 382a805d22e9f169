#pragma once
// The SAT's health as seen in its status: conditions that stop a shop from selling days before
// they do (certificate about to expire, memory filling, no contact with the tax authority,
// coupons waiting to be transmitted, a drifting clock, a lock). The evaluation is pure: the
// status texts, this machine's time and the limits of Orvane.ini [Alertas] in, conditions out.
// A field that cannot be read is unknown: never an alert by itself and never an error.

#include "fiscal/StatusSAT.h"
#include "support/DataHora.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

enum class TNivelSaude { Ok, Aviso, Falha };

struct TCondicaoSaude {
    // Stable name of the condition (CERTIFICADO_VENCIDO, ...), or of the check when it is fine.
    std::string cCodigo;
    TNivelSaude nivel = TNivelSaude::Ok;
    std::string cTexto;  // what the device shows, in Portuguese
    std::string cAcao;   // what to do about it; empty when fine
    bool lDesconhecido = false; // the field could not be read: nothing can be said
};

// The stable names.
inline constexpr std::string_view kSaudeCertificadoVencido = "CERTIFICADO_VENCIDO";
inline constexpr std::string_view kSaudeCertificadoVencendo = "CERTIFICADO_VENCENDO";
inline constexpr std::string_view kSaudeMemoria = "MEMORIA_CHEIA";
inline constexpr std::string_view kSaudeComunicacao = "SEM_COMUNICACAO";
inline constexpr std::string_view kSaudePendentes = "CUPONS_PENDENTES";
inline constexpr std::string_view kSaudeRelogio = "RELOGIO_DIVERGENTE";
inline constexpr std::string_view kSaudeBloqueio = "SAT_BLOQUEADO";

// Orvane.ini, section [Alertas]; a missing or unreadable key keeps its default, and a value of
// 0 or less switches that warning off (an expired certificate and a lock always count).
struct TLimitesSaude {
    int nDiasCertificado = 30;   // CertificadoDias: warn this many days before it expires
    int nMemoriaPercentual = 80; // MemoriaPercentual: warn from this share of memory used
    int nDiasComunicacao = 3;    // ComunicacaoDias: warn after this long without contact
    // PendentesHoras: coupons waiting to be transmitted warn once the last contact is this old
    // (a device transmits within minutes; 0 warns on any waiting coupon).
    int nHorasPendentes = 24;
    int nMinutosRelogio = 5;     // RelogioMinutos: warn from this clock difference
};

TLimitesSaude lerLimitesSaude(const std::string& cArquivoOrvaneIni);

// Every check once, in a fixed order (certificate, memory, contact, pending coupons, clock,
// lock): a condition when it holds, else an Ok entry saying what was seen (or that it is
// unknown). For a technician's full report.
std::vector<TCondicaoSaude> verificarSaude(const TSATInfo& info, TDateTime dAgora,
                                           const TLimitesSaude& limites);
// Only the conditions that hold (Aviso or Falha), in the same order.
std::vector<TCondicaoSaude> avaliarSaude(const TSATInfo& info, TDateTime dAgora,
                                         const TLimitesSaude& limites);
// The worst level of a list (Ok when empty).
TNivelSaude nivelSaude(const std::vector<TCondicaoSaude>& condicoes);
// "ok", "aviso", "falha".
std::string_view textoNivelSaude(TNivelSaude nivel);

// A date of the status as the device or the component writes it: "AAAAMMDDhhmmss",
// "AAAAMMDD", "dd/mm/aaaa hh:nn:ss" or "dd/mm/aaaa"; 0 when it is none of them.
TDateTime lerDataStatusSAT(std::string_view texto);
// A memory size as devices report it: a number (point or comma) and an optional unit B, KB, MB,
// GB or TB (also "bytes"); in bytes. Empty when unreadable.
std::optional<double> lerTamanhoMemoria(std::string_view texto);

} // namespace orv
