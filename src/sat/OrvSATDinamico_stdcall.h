#pragma once
// Binding of the model satDinamico_stdcall: the maker's library called with the Windows stdcall
// convention (the C convention where the platform has no other).

#include "sat/OrvSATDinamico.h"

#include <string>
#include <vector>

namespace orv {

class TOrvSATDinamico_stdcall : public TOrvSATDinamico<TConvencaoStdcall> {
public:
    explicit TOrvSATDinamico_stdcall(TOrvSAT* AOwner)
        : TOrvSATDinamico(AOwner, "Emulador_SAT_Dinamico") {}

protected:
    // Some makers' compilers decorate stdcall exports with the bytes of arguments, with or
    // without a leading underscore ("ConsultarSAT@4", "_ConsultarSAT@4"); the plain name wins
    // when the library has it.
    std::vector<std::string> NomesExportacao(const std::string& nomeFuncao) const override {
        std::vector<std::string> nomes{nomeFuncao};
        for (int i = 0; i < kNumExportacoesSAT; ++i) {
            if (nomeFuncao == kExportacoesSAT[i]) {
                std::string decorado = nomeFuncao + "@" + std::to_string(kBytesArgumentosSAT[i]);
                nomes.push_back(decorado);
                nomes.push_back("_" + decorado);
            }
        }
        return nomes;
    }
};

} // namespace orv
