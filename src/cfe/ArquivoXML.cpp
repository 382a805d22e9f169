/*
 * Converts document bytes to and from the program's UTF-8 text. declaraUtf8 looks for an encoding
 * declaration near the start. xmlParaTexto uses that answer to choose between keeping the bytes as
 * UTF-8 and passing them through ansiParaUtf8. lerArquivoXML reads a whole file, strips a
 * byte-order mark and rewrites every line end as CR LF. gravarArquivoXML hands its bytes to
 * gravarArquivoAtomico.
 */
#include "cfe/ArquivoXML.h"

#include "support/Arquivos.h"
#include "support/Texto.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orv {

bool declaraUtf8(std::string_view texto) {
    // Taken as 8-bit text, each byte is one character.
    const std::string inicio = minusculas(texto.substr(0, 50));
    const auto p = inicio.find("encoding");
    // "utf-8" must come after "encoding": a text that names utf-8 only before that word does not
    // count.
    return p != std::string::npos && inicio.find("utf-8", p) != std::string::npos;
}

std::string xmlParaTexto(std::string_view bytes, bool removerDeclaracao) {
    if (!declaraUtf8(bytes)) return ansiParaUtf8(bytes);
    // Text that declares UTF-8 but holds invalid sequences goes through ansiParaUtf8 like
    // undeclared text, and the declaration is then cut from the converted copy.
    if (!ehUtf8Valido(bytes) || bytes.empty()) {
        std::string texto = ansiParaUtf8(bytes);
        if (removerDeclaracao) {
            const auto i = texto.find("<?");
            if (i != std::string::npos) {
                // Searching for "?>" from i + 2 stops "<?>" from closing itself; the erase spans
                // "<?" through "?>", e.g. i = 0 and f = 36 removes 38 characters.
                const auto f = texto.find("?>", i + 2);
                if (f != std::string::npos) texto.erase(i, f + 2 - i);
            }
        }
        return texto;
    }
    // Valid UTF-8: copied once, around the declaration (a coupon can be hundreds of kilobytes).
    if (removerDeclaracao) {
        const auto i = bytes.find("<?");
        // f stays npos when there is no "<?" or no closing "?>", and in both cases the bytes are
        // returned whole.
        const auto f = i == std::string_view::npos ? i : bytes.find("?>", i + 2);
        if (f != std::string_view::npos) {
            std::string texto;
            // The reservation is exact: the input size minus the removed span f + 2 - i.
            texto.reserve(bytes.size() - (f + 2 - i));
            texto.append(bytes.substr(0, i));
            texto.append(bytes.substr(f + 2));
            return texto;
        }
    }
    return std::string(bytes);
}

namespace {

// UTF-16 code units to UTF-8.
std::string utf16ParaUtf8(std::string_view b, bool bigEndian) {
    std::u32string cps;
    // Two bytes make one code unit; an odd last byte is dropped by the i + 1 < b.size() bound.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        auto unidade = [&](std::size_t k) -> char32_t {
            const auto a = static_cast<unsigned char>(b[k]), c = static_cast<unsigned char>(b[k + 1]);
            return bigEndian ? (a << 8 | c) : (c << 8 | a);
        };
        char32_t u = unidade(i);
        // A high surrogate followed by a low one forms a single code point, e.g. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; an unpaired surrogate is kept as its own
        // value.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
            const char32_t v = unidade(i + 2);
            if (v >= 0xDC00 && v < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
                // Together with the loop's own += 2, this steps past both units of the pair.
                i += 2;
            }
        }
        cps.push_back(u);
    }
    return deCodepoints(cps);
}

} // namespace

std::string lerArquivoXML(const std::string& caminho) {
    std::ifstream arq(caminho, std::ios::binary);
    if (!arq) throw std::runtime_error("Não foi possível abrir o arquivo \"" + caminho + "\"");
    std::string bytes((std::istreambuf_iterator<char>(arq)), std::istreambuf_iterator<char>());
    if (arq.bad()) throw std::runtime_error("Erro ao ler o arquivo \"" + caminho + "\"");

    std::string texto;
    // A mark is stripped and the UTF-8 or UTF-16 text brought to single-byte text by utf8ParaAnsi;
    // without a mark the bytes are kept unchanged.
    if (comecaCom(bytes, "\xEF\xBB\xBF"))
        texto = utf8ParaAnsi(std::string_view(bytes).substr(3));
    else if (comecaCom(bytes, "\xFF\xFE"))
        texto = utf8ParaAnsi(utf16ParaUtf8(std::string_view(bytes).substr(2), false));
    else if (comecaCom(bytes, "\xFE\xFF"))
        texto = utf8ParaAnsi(utf16ParaUtf8(std::string_view(bytes).substr(2), true));
    else
        texto = std::move(bytes);

    // Lines end at CR LF, LF or CR; each line is given back with CR LF.
    std::string r;
    // Room for about one extra byte in 32 for LF becoming CR LF, plus the final CR LF.
    r.reserve(texto.size() + texto.size() / 32 + 2);
    std::size_t i = 0;
    while (i < texto.size()) {
        // Each CR, LF or CR LF ends a line; e.g. "a\rb\n" becomes "a\r\nb\r\n", a last line
        // without an end still gets CR LF, and an empty file gives an empty result.
        const auto f = texto.find_first_of("\r\n", i);
        if (f == std::string::npos) {
            r.append(texto, i, std::string::npos);
            r += "\r\n";
            break;
        }
        r.append(texto, i, f - i);
        r += "\r\n";
        i = f + 1;
        // CR directly followed by LF is one line end, so that LF is skipped; an LF CR pair counts
        // as two line ends.
        if (texto[f] == '\r' && i < texto.size() && texto[i] == '\n') ++i;
    }
    return r;
}

void gravarArquivoXML(const std::string& caminho, std::string_view bytes) {
    // Empty bytes replace nothing: only when the file cannot be opened is an empty file written.
    if (bytes.empty()) {
        std::ifstream existe(caminho, std::ios::binary);
        if (existe) return;
    }
    // An authorised coupon's file is evidence after a crash: it is whole or absent.
    gravarArquivoAtomico(caminho, bytes);
}

} // namespace orv
