// A cancellation document read from any bytes, written again and read back.
#include "cfe/CFeCanc.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    orv::TCFeCanc canc;
    try {
        canc.SetXMLString(texto);
    } catch (const std::exception&) {
        return 0;
    }
    try {
        std::string escrito = canc.GerarXML(false);
        orv::TCFeCanc outro;
        outro.SetXMLString(escrito);
    } catch (const std::exception&) {
    }
    return 0;
}
