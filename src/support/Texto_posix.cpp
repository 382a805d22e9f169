#include "support/Plataforma.h"

#include "support/Texto.h"

#include <iconv.h>

#include <stdexcept>
#include <string>

namespace orv::plataforma {

namespace {

struct Iconv {
    iconv_t cd;
    Iconv(const std::string& para, const std::string& de)
        : cd(iconv_open(para.c_str(), de.c_str())) {
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("Conversão de " + de + " para " + para + " não disponível");
    }
    ~Iconv() { iconv_close(cd); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
};

// Converts the whole text in one call when it can; otherwise one unit (a character) at a time, so
// that an unconvertible one can be replaced by "?" without losing the rest.
std::string converter(std::string_view entrada, const std::string& de, const std::string& para,
                      bool entradaUtf8) {
    Iconv ic(para, de);
    // The whole text in one call (a character of the code pages used here takes at most four
    // bytes in the target); only a text the call refuses, or UTF-8 that is not valid (the
    // library takes some forms the rules forbid), goes character by character.
    if (!entradaUtf8 || ehUtf8Valido(entrada)) {
        std::string saida(entrada.size() * 4 + 16, '\0');
        char* in = const_cast<char*>(entrada.data());
        std::size_t inLeft = entrada.size();
        char* out = saida.data();
        std::size_t outLeft = saida.size();
        if (iconv(ic.cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
            inLeft == 0 &&
            iconv(ic.cd, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1)) {
            saida.resize(static_cast<std::size_t>(out - saida.data()));
            return saida;
        }
    }
    std::string saida;
    saida.reserve(entrada.size() + 8);
    char buf[64];
    std::size_t i = 0;
    while (i < entrada.size()) {
        // Length of the next input unit.
        std::size_t n = 1;
        if (entradaUtf8) {
            auto c = static_cast<unsigned char>(entrada[i]);
            std::size_t esperado = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
            bool ok = esperado != 0 && i + esperado <= entrada.size();
            // Overlong forms, surrogates and anything above U+10FFFF are invalid too.
            ok = ok && ehUtf8Valido(entrada.substr(i, esperado));
            if (!ok) {
                saida += '?';
                ++i;
                continue;
            }
            n = esperado;
        }
        char* in = const_cast<char*>(entrada.data() + i);
        std::size_t inLeft = n;
        char* out = buf;
        std::size_t outLeft = sizeof buf;
        iconv(ic.cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(ic.cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0) {
            saida += '?';
        } else {
            saida.append(buf, static_cast<std::size_t>(out - buf));
        }
        i += n;
    }
    return saida;
}

// The iconv name of a Windows code page ("WINDOWS-1252", "CP850"...).
std::string nomeIconv(int pagina) {
    switch (pagina) {
    case CP_ANSI:
    case CP_WIN1252:
        return "WINDOWS-1252";
    case CP_UTF8:
        return "UTF-8";
    case CP_LATIN1:
        return "ISO-8859-1";
    case 28605:
        return "ISO-8859-15";
    case 20127:
        return "ASCII";
    case 1200:
        return "UTF-16LE";
    default:
        if (pagina >= 1250 && pagina <= 1258) return "WINDOWS-" + std::to_string(pagina);
        if (pagina >= 28591 && pagina <= 28599) return "ISO-8859-" + std::to_string(pagina - 28590);
        return "CP" + std::to_string(pagina);
    }
}

} // namespace

std::string utf8ParaPagina8(std::string_view utf8, int pagina) {
    return converter(utf8, "UTF-8", nomeIconv(pagina), true);
}

std::string pagina8ParaUtf8(std::string_view bytes, int pagina) {
    return converter(bytes, nomeIconv(pagina), "UTF-8", false);
}

} // namespace orv::plataforma
