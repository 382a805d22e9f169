#include "support/Plataforma.h"

#include "support/Texto.h"

#include <windows.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace orv::plataforma {

namespace {

// One 8-bit code page as two tables built once from the system's own conversion: byte to code
// point (0 for a byte without a meaning) and back. Both directions then treat each character on
// its own, as a page that cannot hold one gets "?" for it and nothing else.
struct TPagina {
    std::array<char32_t, 256> paraCodepoint{};
    std::unordered_map<char32_t, char> deCodepoint;
};

UINT paginaSistema(int pagina) {
    return pagina == 0 ? 1252u : static_cast<UINT>(pagina);
}

bool umByte(UINT pagina) {
    CPINFO info{};
    return GetCPInfo(pagina, &info) && info.MaxCharSize == 1;
}

std::unique_ptr<TPagina> montar(UINT pagina) {
    auto t = std::make_unique<TPagina>();
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        wchar_t w = 0;
        if (MultiByteToWideChar(pagina, MB_ERR_INVALID_CHARS, &c, 1, &w, 1) != 1) continue;
        // The Windows pages leave a few bytes of 0x80-0x9F undefined; the system passes them
        // through as the C1 control of the same number, which no such page means.
        const bool indefinido = pagina >= 1250 && pagina <= 1258 && b >= 0x80 && b <= 0x9F &&
                                w == static_cast<wchar_t>(b);
        if (indefinido) continue;
        t->paraCodepoint[b] = w;
        t->deCodepoint.emplace(w, c);
    }
    return t;
}

// The page's tables, nullptr for a page of several bytes a character; throws for a page the
// system does not have.
const TPagina* tabela(UINT pagina, bool paraPagina) {
    if (!IsValidCodePage(pagina)) {
        const std::string n = std::to_string(pagina);
        throw std::runtime_error(paraPagina
                                     ? "Conversão de UTF-8 para a página " + n + " não disponível"
                                     : "Conversão da página " + n + " para UTF-8 não disponível");
    }
    static std::mutex trava;
    static std::map<UINT, std::unique_ptr<TPagina>> tabelas;
    std::lock_guard<std::mutex> g(trava);
    auto& t = tabelas[pagina];
    if (!t) {
        if (!umByte(pagina)) return nullptr;
        t = montar(pagina);
    }
    return t.get();
}

std::wstring largo(std::string_view s, UINT pagina) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(pagina, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(pagina, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string estreito(std::wstring_view w, UINT pagina) {
    if (w.empty()) return {};
    const DWORD flags = pagina == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* padrao = pagina == CP_UTF8 ? nullptr : "?";
    const int n = WideCharToMultiByte(pagina, flags, w.data(), static_cast<int>(w.size()), nullptr,
                                      0, padrao, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(pagina, flags, w.data(), static_cast<int>(w.size()), s.data(), n, padrao,
                        nullptr);
    return s;
}

} // namespace

std::string utf8ParaPagina8(std::string_view utf8, int pagina) {
    const UINT cp = paginaSistema(pagina);
    const TPagina* t = tabela(cp, true);
    // UTF-8 made valid first: each invalid byte is then one "?" already.
    const std::u32string cps = paraCodepoints(utf8ParaPagina(utf8, CP_UTF8));
    if (!t) {
        // A page of several bytes a character: the system converts the whole text.
        std::wstring w;
        for (char32_t c : cps) {
            if (c > 0xFFFF) {
                w += L'?';
            } else {
                w += static_cast<wchar_t>(c);
            }
        }
        return estreito(w, cp);
    }
    std::string r;
    r.reserve(cps.size());
    for (char32_t c : cps) {
        if (c < 0x80) {
            r += static_cast<char>(c);
            continue;
        }
        const auto i = t->deCodepoint.find(c);
        r += i == t->deCodepoint.end() ? '?' : i->second;
    }
    return r;
}

std::string pagina8ParaUtf8(std::string_view bytes, int pagina) {
    const UINT cp = paginaSistema(pagina);
    const TPagina* t = tabela(cp, false);
    if (!t) return estreito(largo(bytes, cp), CP_UTF8);
    std::u32string cps;
    cps.reserve(bytes.size());
    for (char b : bytes) {
        const char32_t c = t->paraCodepoint[static_cast<unsigned char>(b)];
        cps += c == 0 && b != 0 ? U'?' : c;
    }
    return deCodepoints(cps);
}

} // namespace orv::plataforma
