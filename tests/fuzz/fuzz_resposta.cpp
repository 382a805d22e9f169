// The device's answers: any line is parsed, read as a status, and its fields decoded as the
// component decodes them.
#include "sat/OrvSATConfig.h"
#include "sat/OrvSATResposta.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    orv::TOrvSATResposta resposta;
    resposta.setRetornoStr(texto);
    for (std::size_t i = 0; i < resposta.RetornoLst().size(); ++i) {
        const std::string& campo = resposta.campo(i);
        orv::decodificarBase64(campo);
        orv::lerInteiro(campo);
        orv::lerDataHoraStatus(campo);
    }
    orv::TOrvSATStatus status;
    orv::TRede rede;
    try {
        orv::lerStatusOperacional(resposta, status, rede);
    } catch (const std::exception&) {
    }
    orv::decodificarBase64(texto);
    return 0;
}
