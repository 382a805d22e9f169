/*
 * Copies the component's last status, as held by TOrvSAT::Status(), into the text fields of
 * TSATInfo. Strings are copied as they are, and enumerated states go through their to-text
 * functions. Dates are written as "dd/mm/yyyy hh:nn:ss", a form lerDataStatusSAT accepts. A zero
 * date becomes an empty text, which the health checks then treat as unknown.
 */
#include "fiscal/StatusSAT.h"

#include "sat/OrvSAT.h"
#include "support/DataHora.h"

namespace orv {

namespace {
// Maps a zero date to "" rather than to a formatted zero date, so it cannot pass as a real moment.
std::string dataHora(TDateTime dt) {
    return dt == 0 ? std::string() : formatarDataHora("dd/mm/yyyy hh:nn:ss", dt);
}
} // namespace

TSATInfo lerStatusSAT(const TOrvSAT& sat) {
    const TOrvSATStatus& s = sat.Status();
    TSATInfo i;
    i.NSERIE = s.NSERIE;
    i.LAN_MAC = s.LAN_MAC;
    i.STATUS_LAN = TOrvSATStatus::StatusLanToStr(s.STATUS_LAN);
    i.NIVEL_BATERIA = TOrvSATStatus::NivelBateriaToStr(s.NIVEL_BATERIA);
    i.MT_TOTAL = s.MT_TOTAL;
    i.MT_USADA = s.MT_USADA;
    i.DH_ATUAL = dataHora(s.DH_ATUAL);
    i.VER_SB = s.VER_SB;
    i.VER_LAYOUT = s.VER_LAYOUT;
    i.ULTIMO_CFE = s.ULTIMO_CFe;
    i.LISTA_INICIAL = s.LISTA_INICIAL;
    i.LISTA_FINAL = s.LISTA_FINAL;
    i.DH_CFE = dataHora(s.DH_CFe);
    i.DH_ULTIMA = dataHora(s.DH_ULTIMA);
    i.CERT_EMISSAO = dataHora(s.CERT_EMISSAO);
    i.CERT_VENCIMENTO = dataHora(s.CERT_VENCIMENTO);
    i.ESTADO_OPERACAO = TOrvSATStatus::EstadoOperacaoToStr(s.ESTADO_OPERACAO);
    return i;
}

} // namespace orv
