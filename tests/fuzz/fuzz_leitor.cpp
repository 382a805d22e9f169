// The reader's helpers over any text: groups at every level, every kind of element content,
// attributes, entities and decimals.
#include "cfe/Leitor.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    orv::TLeitor leitor;
    leitor.Arquivo = texto;
    static const char* const grupos[] = {"CFe", "infCFe", "det", "prod", "imposto", "pgto", "total"};
    // The level follows group depth (CFe at 1, infCFe at 2, and so on) and stops rising at
    // TLeitor::MaxNivel.
    int nivel = 1;
    for (const char* g : grupos) {
        for (int item = 1; item <= 2; ++item) {
            // A group missing from the text skips its reads. Items 1 and 2 reach a repeated group
            // such as det.
            if (leitor.rExtrai(nivel, g, "", item).empty()) continue;
            // Each integer from 0 through tcDatBol is cast to TTipoCampo. A thrown refusal is
            // caught; only a crash counts.
            for (int t = 0; t <= static_cast<int>(orv::TTipoCampo::tcDatBol); ++t) {
                try {
                    leitor.rCampo(static_cast<orv::TTipoCampo>(t), "vProd", "imposto");
                    leitor.rCampo(static_cast<orv::TTipoCampo>(t), g);
                } catch (const std::exception&) {
                }
            }
            try {
                leitor.rAtributo("Id");
                leitor.rAtributo("nItem=", "det");
                leitor.rCampoCNPJCPF();
            } catch (const std::exception&) {
            }
        }
        if (nivel < orv::TLeitor::MaxNivel) ++nivel;
    }
    // The standalone helpers also get the raw text, with no group extracted first.
    orv::decodificarEntidades(texto);
    orv::lerDecimal(texto);
    orv::TLeitor::PosLast("<", texto);
    return 0;
}
