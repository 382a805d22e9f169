// Code-page helpers: whatever bytes come in, what is returned as UTF-8 is valid UTF-8, and UTF-8
// text goes to every code page without crashing.
#include "support/Texto.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    std::string bytes(reinterpret_cast<const char*>(dados), tamanho);
    static const int paginas[] = {1252, 850, 28591, 65001, 0};
    for (int pagina : paginas) {
        std::string utf8 = orv::paginaParaUtf8(bytes, pagina);
        if (!orv::ehUtf8Valido(utf8)) {
            std::fprintf(stderr, "code page %d returned invalid UTF-8\n", pagina);
            std::abort();
        }
        orv::utf8ParaPagina(utf8, pagina);
        orv::utf8ParaPagina(bytes, pagina);
    }
    std::string texto = orv::paraUtf8(bytes);
    if (!orv::ehUtf8Valido(texto)) {
        std::fprintf(stderr, "paraUtf8 returned invalid UTF-8\n");
        std::abort();
    }
    orv::contarCaracteres(texto);
    orv::cortarCaracteres(texto, 40);
    orv::deCodepoints(orv::paraCodepoints(texto));
    return 0;
}
