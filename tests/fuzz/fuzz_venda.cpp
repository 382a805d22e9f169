// A sale INI of any bytes, as Vendara would queue it: the import fills the CF-e model and the item
// records, then the entry document is written. Either may refuse with a message; neither may
// crash, hang or read out of bounds.
#include "cfe/CFe.h"
#include "fiscal/ImportacaoVenda.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

const std::string& caminhoTemporario() {
    static const std::string caminho =
        (std::filesystem::temp_directory_path() /
         ("orvane-fuzz-venda-" + std::to_string(::getpid()) + ".ini"))
            .string();
    return caminho;
}

orv::TDadosFila fila() {
    orv::TDadosFila f;
    f.CFITIPFIS = "SAT";
    f.CFISERFIS = "900004019";
    f.CFIORIFIS = "PED";
    f.CFIOPEFIS = 1001;
    f.CFINLJFIS = 1;
    f.CFIECFFIS = 1;
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string& caminho = caminhoTemporario();
    {
        std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(dados), static_cast<std::streamsize>(tamanho));
    }
    for (const char* combustivel : {"2", "3"}) {
        orv::TVDConfig config;
        config.CFIDCPCTR = combustivel;
        orv::TCFe cfe;
        orv::TCargaVenda venda;
        std::string erro;
        if (!orv::satCarregaVenda(caminho, fila(), config, cfe, venda, erro)) continue;
        try {
            cfe.GerarXML(false);
        } catch (const std::exception&) {
            // The writer refuses a model it cannot write, with its message.
        }
    }
    std::remove(caminho.c_str());
    return 0;
}
