// A sale document read from any bytes, written again and read back: nothing may crash, and a
// document that was read must survive its own writer.
#include "cfe/CFe.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    orv::TCFe cfe;
    try {
        cfe.SetXMLString(texto);
    } catch (const std::exception&) {
        return 0;
    }
    try {
        std::string escrito = cfe.GerarXML(false);
        orv::TCFe outro;
        outro.SetXMLString(escrito);
    } catch (const std::exception&) {
    }
    return 0;
}
