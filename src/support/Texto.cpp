/*
 * Implements the portable text helpers: UTF-8 validation and repair, conversion between UTF-8 and
 * code pages, code-point decoding and encoding, counting and slicing by character, trimming, ASCII
 * case handling and splitting. Conversions where the page is UTF-8 itself, and all-ASCII input,
 * are handled here; only other pages reach plataforma::utf8ParaPagina8 and pagina8ParaUtf8.
 * ehUtf8Valido is the one validity test, and sanearUtf8 calls it for each character so both reject
 * the same forms. Character positions come from proximo, which treats each malformed byte as one
 * character.
 */
#include "support/Texto.h"

#include "support/Plataforma.h"

#include <cstdint>
#include <cstring>

namespace orv {

namespace {

// Invalid UTF-8 made valid: each byte that does not start a well-formed character becomes "?".
std::string sanearUtf8(std::string_view entrada) {
    std::string saida;
    saida.reserve(entrada.size());
    std::size_t i = 0;
    while (i < entrada.size()) {
        auto c = static_cast<unsigned char>(entrada[i]);
        // The sequence length comes from the lead byte's top bits: for example, 0xC3 (110xxxxx)
        // gives 2 and 0xE2 gives 3. A lone continuation byte such as 0x80 gives 0 and becomes "?".
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4 : 0;
        // Overlong forms, surrogates and anything above U+10FFFF are invalid too.
        if (n == 0 || i + n > entrada.size() || !ehUtf8Valido(entrada.substr(i, n))) {
            saida += '?';
            ++i;
            continue;
        }
        saida.append(entrada.substr(i, n));
        i += n;
    }
    return saida;
}

// Compares with this program's CP_UTF8 from Texto.h, not the Windows macro.
bool ehUtf8(int pagina) { return pagina == CP_UTF8; }

} // namespace

std::string utf8ParaPagina(std::string_view utf8, int pagina) {
    // A UTF-8 target never reaches the platform layer: valid input is copied as is and invalid
    // input is repaired byte by byte.
    if (ehUtf8(pagina)) return ehUtf8Valido(utf8) ? std::string(utf8) : sanearUtf8(utf8);
    // All-ASCII text is returned unchanged without calling the platform layer.
    if (ehAscii(utf8)) return std::string(utf8);
    return plataforma::utf8ParaPagina8(utf8, pagina);
}

std::string paginaParaUtf8(std::string_view bytes, int pagina) {
    if (ehUtf8(pagina)) return ehUtf8Valido(bytes) ? std::string(bytes) : sanearUtf8(bytes);
    if (ehAscii(bytes)) return std::string(bytes);
    return plataforma::pagina8ParaUtf8(bytes, pagina);
}

bool ehAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool ehUtf8Valido(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Runs of ASCII (most of a document) eight bytes at a time.
        while (i + 8 <= s.size()) {
            std::uint64_t bloco;
            std::memcpy(&bloco, s.data() + i, 8);
            // Each byte of the mask has its high bit set, so any non-zero result means one of the
            // eight bytes is not ASCII, and the slower per-character check takes over at i.
            if (bloco & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= s.size()) break;
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t cp;
        if (c < 0x80) { ++i; continue; }
        // Leads 0xC0 and 0xC1 are rejected because they could only start overlong two-byte forms,
        // and leads above 0xF4 because they would exceed U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
        else if ((c >> 4) == 0xE) { n = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
        else return false;
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong and surrogate forms are caught after decoding: E0 80 80 decodes to 0, which is
        // below 0x800, and ED A0 80 decodes to 0xD800; both are rejected.
        if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n;
    }
    return true;
}

std::string paraUtf8(std::string_view s) {
    // Any invalid UTF-8 makes the whole text be read as Windows-1252; for example, a lone byte
    // 0xE9 becomes "é" (C3 A9).
    return ehUtf8Valido(s) ? std::string(s) : paginaParaUtf8(s, CP_WIN1252);
}

std::u32string paraCodepoints(std::string_view s) {
    std::u32string r;
    r.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n != 0 && i + n <= s.size();
        // This decoder does not reject overlong or surrogate forms; it only checks the lead and
        // continuation bytes.
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; ok && k < n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        // On a malformed sequence the raw byte value becomes one code point and only one byte is
        // consumed, so a lone 0xE9 yields U+00E9.
        if (!ok) { r.push_back(c); ++i; continue; }
        r.push_back(cp);
        i += n;
    }
    return r;
}

std::string deCodepoints(std::u32string_view cps) {
    std::string r;
    r.reserve(cps.size());
    for (char32_t cp : cps) {
        // No UTF-8 form exists for surrogates and values above U+10FFFF.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            r += '?';
        else if (cp < 0x80)
            r += static_cast<char>(cp);
        else if (cp < 0x800) {
            // Two-byte layout: U+00E9 gives 0xC0|0x03 and 0x80|0x29, that is C3 A9.
            r += static_cast<char>(0xC0 | (cp >> 6));
            r += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            r += static_cast<char>(0xE0 | (cp >> 12));
            r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            r += static_cast<char>(0xF0 | (cp >> 18));
            r += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return r;
}

namespace {
// Start of the next character after byte position i (stray bytes are one character).
std::size_t proximo(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    // Unlike sanearUtf8, a byte that cannot start a character counts as a one-byte character, and
    // a truncated or broken sequence advances by one byte only.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + n > s.size()) return i + 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return i + 1;
    return i + n;
}
} // namespace

std::size_t contarCaracteres(std::string_view s) {
    std::size_t n = 0;
    // For example, "é" (C3 A9) counts as one character, and a lone 0xE9 also counts as one.
    for (std::size_t i = 0; i < s.size(); i = proximo(s, i)) ++n;
    return n;
}

std::string copiarCaracteres(std::string_view s, std::size_t inicio, std::size_t quantidade) {
    std::size_t i = 0, k = 0;
    // A start past the end leaves i at s.size(), so the result is empty rather than an error.
    while (i < s.size() && k < inicio) { i = proximo(s, i); ++k; }
    std::size_t fim = i;
    k = 0;
    // A quantity of npos never stops this loop early, so the copy runs to the end.
    while (fim < s.size() && k < quantidade) { fim = proximo(s, fim); ++k; }
    return std::string(s.substr(i, fim - i));
}

std::string trimEsquerda(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    return std::string(s.substr(i));
}

std::string trimDireita(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
    return std::string(s.substr(0, n));
}

std::string_view aparar(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

// Trims the right end first and then the left end.
std::string trim(std::string_view s) { return trimEsquerda(trimDireita(s)); }

std::string maiusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string minusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

bool iguaisSemCaixa(std::string_view a, std::string_view b) {
    // Texts of different lengths are never equal, so there is no per-byte work for them.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// substr clamps to the end of s, so a prefix longer than s compares unequal rather than throwing.
bool comecaCom(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool terminaCom(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string substituirTudo(std::string_view s, std::string_view de, std::string_view para) {
    // An empty pattern would match at the same position forever, so it returns an unchanged copy.
    if (de.empty()) return std::string(s);
    std::string r;
    r.reserve(s.size());
    std::size_t i = 0;
    for (;;) {
        std::size_t p = s.find(de, i);
        if (p == std::string_view::npos) break;
        r.append(s.substr(i, p - i));
        r.append(para);
        // Scanning resumes after the replaced text, so "aaa" with "aa" replaced by "b" gives "ba".
        i = p + de.size();
    }
    r.append(s.substr(i));
    return r;
}

std::vector<std::string> dividir(std::string_view s, char sep) {
    std::vector<std::string> r;
    std::size_t i = 0;
    for (;;) {
        std::size_t p = s.find(sep, i);
        if (p == std::string_view::npos) {
            r.emplace_back(s.substr(i));
            return r;
        }
        // Adjacent separators give empty fields, and a trailing one gives an empty last field; for
        // example, "a,,b," gives "a", "", "b", "".
        r.emplace_back(s.substr(i, p - i));
        i = p + 1;
    }
}

} // namespace orv
