#pragma once
// The SAT status as seventeen texts, read from the component after a status query.

#include <string>

namespace orv {

class TOrvSAT;

struct TSATInfo {
    std::string NSERIE;
    std::string LAN_MAC;
    std::string STATUS_LAN;
    std::string NIVEL_BATERIA;
    std::string MT_TOTAL;
    std::string MT_USADA;
    std::string DH_ATUAL;
    std::string VER_SB;
    std::string VER_LAYOUT;
    std::string ULTIMO_CFE;
    std::string LISTA_INICIAL;
    std::string LISTA_FINAL;
    std::string DH_CFE;
    std::string DH_ULTIMA;
    std::string CERT_EMISSAO;
    std::string CERT_VENCIMENTO;
    std::string ESTADO_OPERACAO;
};

// Texts as they are, dates in the local date and time format, states through their to-text
// functions.
TSATInfo lerStatusSAT(const TOrvSAT& sat);

} // namespace orv
