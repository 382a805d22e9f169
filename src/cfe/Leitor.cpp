#include "cfe/Leitor.h"

#include "support/DataHora.h"
#include "support/Texto.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace orv {

namespace {

// aparar, seen by the compiler: called several times for every element read.
inline std::string_view aparado(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ')
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ')
        --b;
    return s.substr(a, b - a);
}

char maiuscula(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Long texts (a whole coupon of hundreds of items) are searched with Boyer-Moore-Horspool, which
// skips most bytes; short ones (an item's group) with memchr on the first character, which needs
// no table.
constexpr std::size_t kTextoLongo = 2048;

// Horspool search of `agulha` in `texto` from `de`; with `semCaixa`, ASCII letters match in
// either case (`agulha` is then upper case). npos when absent.
std::size_t horspool(std::string_view texto, std::string_view agulha, std::size_t de,
                     bool semCaixa) {
    const std::size_t m = agulha.size(), n = texto.size();
    if (de > n || n - de < m) return std::string_view::npos;
    std::size_t salto[256];
    for (auto& x : salto)
        x = m;
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const auto c = static_cast<unsigned char>(agulha[i]);
        salto[c] = m - 1 - i;
        if (semCaixa && c >= 'A' && c <= 'Z') salto[c - 'A' + 'a'] = m - 1 - i;
    }
    const char ultimo = agulha[m - 1];
    for (std::size_t pos = de; pos + m <= n;) {
        const char c = texto[pos + m - 1];
        if ((semCaixa ? maiuscula(c) : c) == ultimo) {
            std::size_t k = m - 1;
            while (k > 0 &&
                   (semCaixa ? maiuscula(texto[pos + k - 1]) : texto[pos + k - 1]) == agulha[k - 1])
                --k;
            if (k == 0) return pos;
        }
        pos += salto[static_cast<unsigned char>(c)];
    }
    return std::string_view::npos;
}

// Position of `agulha` in `texto` from `de`, as std::string_view::find (which compares at every
// occurrence of the first character, and markup is full of "<").
std::size_t achar(std::string_view texto, std::string_view agulha, std::size_t de = 0) {
#ifdef __GLIBC__
    if (de > texto.size()) return std::string_view::npos;
    if (texto.size() - de <= 256) return texto.find(agulha, de); // memmem costs more to set up
    if (agulha.empty()) return de;
    // A long text: jump with memchr between the occurrences of the needle's rarest-looking byte
    // (capitals before digits before small letters before markup), while they stay rare.
    const char* d = texto.data();
    const std::size_t n = texto.size(), m = agulha.size();
    auto raridade = [](unsigned char c) {
        if (c >= 'A' && c <= 'Z') return 0;
        if (c >= '0' && c <= '9') return 2;
        if (c >= 'a' && c <= 'z') return 3;
        if (c == '<' || c == '>' || c == '/' || c == ' ' || c == '"' || c == '=') return 4;
        return 1;
    };
    std::size_t j = 0;
    for (std::size_t k = 1; k < m; ++k)
        if (raridade(static_cast<unsigned char>(agulha[k])) <
            raridade(static_cast<unsigned char>(agulha[j])))
            j = k;
    std::size_t inicio = de; // every start before this one has been ruled out
    for (std::size_t i = de + j, falsos = 0; i < n; ++falsos) {
        const void* p = std::memchr(d + i, agulha[j], n - i);
        if (!p) return std::string_view::npos;
        const auto k = static_cast<std::size_t>(static_cast<const char*>(p) - d);
        const std::size_t s = k - j;
        if (s + m <= n && std::memcmp(d + s, agulha.data(), m) == 0) return s;
        inicio = s + 1;
        i = k + 1;
        if (falsos > 16 && (k - de) < falsos * 64) break; // the byte is common here
    }
    if (inicio > n) return std::string_view::npos;
    const void* p = ::memmem(d + inicio, n - inicio, agulha.data(), m);
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - d) : std::string_view::npos;
#else
    if (agulha.size() >= 4 && texto.size() > de + kTextoLongo)
        return horspool(texto, agulha, de, false);
    return texto.find(agulha, de);
#endif
}

// Position of `agulha` (already upper case) in `texto` ignoring ASCII case; npos when absent.
// Tags are short, so this stays linear in the text.
std::size_t acharSemCaixa(std::string_view texto, std::string_view agulha, std::size_t de = 0) {
    if (agulha.empty()) return de <= texto.size() ? de : std::string_view::npos;
    if (texto.size() < agulha.size()) return std::string_view::npos;
    if (agulha.size() >= 4 && texto.size() > de + kTextoLongo)
        return horspool(texto, agulha, de, true);
    const std::size_t ultimo = texto.size() - agulha.size();
    const char primeiro = agulha[0];
    const bool semCaixa = primeiro < 'A' || primeiro > 'Z'; // "<", "/": jump with memchr
    for (std::size_t i = de; i <= ultimo; ++i) {
        if (semCaixa) {
            const void* p = std::memchr(texto.data() + i, primeiro, ultimo - i + 1);
            if (!p) return std::string_view::npos;
            i = static_cast<std::size_t>(static_cast<const char*>(p) - texto.data());
        } else if (maiuscula(texto[i]) != primeiro) {
            continue;
        }
        std::size_t k = 1;
        while (k < agulha.size() && maiuscula(texto[i + k]) == agulha[k])
            ++k;
        if (k == agulha.size()) return i;
    }
    return std::string_view::npos;
}

bool ehBranco(char c) {
    return ehBrancoXML(c);
}

// First position at or after `de` where `padrao` occurs in `texto`, each run of blanks in the
// pattern matching any run of XML white space, and the match followed by a character for which
// `seguinte` holds. `fim` gets the position of that character. npos when absent.
template <class Seguinte>
std::size_t acharComBrancos(std::string_view texto, std::string_view padrao, std::size_t de,
                            Seguinte seguinte, std::size_t& fim) {
    std::string_view pecas[8];
    std::size_t n = 0;
    for (std::size_t i = 0; i < padrao.size();) {
        while (i < padrao.size() && ehBranco(padrao[i]))
            ++i;
        std::size_t f = i;
        while (f < padrao.size() && !ehBranco(padrao[f]))
            ++f;
        if (f == i) break;
        if (n == std::size(pecas)) return std::string_view::npos;
        pecas[n++] = padrao.substr(i, f - i);
        i = f;
    }
    if (n == 0) return std::string_view::npos;
    for (std::size_t pos = achar(texto, pecas[0], de); pos != std::string_view::npos;
         pos = achar(texto, pecas[0], pos + 1)) {
        std::size_t i = pos + pecas[0].size();
        bool ok = true;
        for (std::size_t k = 1; ok && k < n; ++k) {
            const std::size_t b = i;
            while (i < texto.size() && ehBranco(texto[i]))
                ++i;
            ok = i > b && texto.substr(i, pecas[k].size()) == pecas[k];
            i += pecas[k].size();
        }
        if (ok && i < texto.size() && seguinte(texto[i])) {
            fim = i;
            return pos;
        }
    }
    return std::string_view::npos;
}

bool ehHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int valorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

[[noreturn]] void dataInvalida(std::string_view tag, std::string_view conteudo) {
    throw std::runtime_error("Data/hora inválida na tag <" + std::string(tag) + ">: \"" +
                             std::string(conteudo) + "\"");
}

// A date or time part: the characters [inicio, inicio + n) of `s`, digits only.
int parte(std::string_view s, std::size_t inicio, std::size_t n, std::string_view tag,
          std::string_view conteudo) {
    if (inicio + n > s.size()) dataInvalida(tag, conteudo);
    int v = 0;
    for (std::size_t i = inicio; i < inicio + n; ++i) {
        char c = s[i];
        if (c < '0' || c > '9') dataInvalida(tag, conteudo);
        v = v * 10 + (c - '0');
    }
    return v;
}

TDateTime montar(int a, int m, int d, int h, int n, int s, bool comData, std::string_view tag,
                 std::string_view conteudo) {
    try {
        TDateTime r = 0;
        if (comData) r = codificarData(a, m, d);
        return r + codificarHora(h, n, s);
    } catch (const std::exception&) {
        dataInvalida(tag, conteudo);
    }
}

// hh:nn[:ss] starting at `i`; an empty rest is midnight.
void lerHora(std::string_view s, std::size_t i, int& h, int& n, int& seg, std::string_view tag,
             std::string_view conteudo) {
    h = n = seg = 0;
    if (i >= s.size()) return;
    h = parte(s, i, 2, tag, conteudo);
    if (i + 2 >= s.size() || s[i + 2] != ':') dataInvalida(tag, conteudo);
    n = parte(s, i + 3, 2, tag, conteudo);
    if (i + 5 < s.size()) {
        if (s[i + 5] != ':') dataInvalida(tag, conteudo);
        seg = parte(s, i + 6, 2, tag, conteudo);
        if (i + 8 != s.size()) dataInvalida(tag, conteudo);
    }
}

TDateTime lerData(TTipoCampo tipo, std::string_view c, std::string_view tag) {
    auto P = [&](std::size_t i, std::size_t n) { return parte(c, i, n, tag, c); };
    auto exato = [&](std::size_t n) {
        if (c.size() != n) dataInvalida(tag, c);
    };
    int a = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
    switch (tipo) {
    case tcDat:
        exato(10);
        a = P(0, 4), m = P(5, 2), d = P(8, 2);
        return montar(a, m, d, 0, 0, 0, true, tag, c);
    case tcDatCFe:
        exato(8);
        return montar(P(0, 4), P(4, 2), P(6, 2), 0, 0, 0, true, tag, c);
    case tcDatVcto:
        exato(10);
        d = P(0, 2), m = P(3, 2), a = P(6, 4);
        return montar(a, m, d, 0, 0, 0, true, tag, c);
    case tcDatBol:
        exato(8);
        d = P(0, 2), m = P(2, 2), a = P(4, 4);
        return montar(a, m, d, 0, 0, 0, true, tag, c);
    case tcDatHorCFe:
        exato(14);
        a = P(0, 4), m = P(4, 2), d = P(6, 2), h = P(8, 2), n = P(10, 2), s = P(12, 2);
        return montar(a, m, d, h, n, s, true, tag, c);
    case tcHor:
        lerHora(c, 0, h, n, s, tag, c);
        return montar(0, 0, 0, h, n, s, false, tag, c);
    case tcHorCFe:
        exato(6);
        return montar(0, 0, 0, P(0, 2), P(2, 2), P(4, 2), false, tag, c);
    case tcDatHor:
        if (c.find('/') != std::string_view::npos) {
            d = P(0, 2), m = P(3, 2), a = P(6, 4);
            std::size_t t = (c.size() > 10 && (c[10] == ' ' || c[10] == 'T')) ? 11 : 10;
            lerHora(c, t, h, n, s, tag, c);
        } else {
            a = P(0, 4), m = P(5, 2), d = P(8, 2);
            if (c.size() > 10 && c[10] != 'T') dataInvalida(tag, c);
            lerHora(c, 11, h, n, s, tag, c);
        }
        return montar(a, m, d, h, n, s, true, tag, c);
    default:
        return 0;
    }
}

} // namespace

std::string decodificarEntidades(std::string_view s) {
    // Nearly every element holds plain text: no CDATA marker and no entity.
    // (A plain loop: find_first_of calls memchr on its set for every character.)
    if (std::none_of(s.begin(), s.end(), [](char c) { return c == '<' || c == '&'; }))
        return std::string(aparado(s));
    std::string r(s);
    std::size_t cd = r.find("<![CDATA[");
    if (cd != std::string::npos) {
        r.erase(cd, 9);
        std::size_t f = r.find("]]>");
        if (f != std::string::npos) r.erase(f, 3);
        return std::string(aparado(r));
    }
    if (r.find('&') != std::string::npos) {
        r = substituirTudo(r, "&amp;", "&");
        r = substituirTudo(r, "&lt;", "<");
        r = substituirTudo(r, "&gt;", ">");
        r = substituirTudo(r, "&quot;", "\"");
        r = substituirTudo(r, "&#39;", "'");
        if (r.find("&#x") != std::string::npos) {
            std::string t;
            t.reserve(r.size());
            std::size_t i = 0;
            while (i < r.size()) {
                std::size_t a = r.find("&#x", i);
                std::size_t f = a == std::string::npos ? a : r.find(';', a + 3);
                if (a == std::string::npos || f == std::string::npos) {
                    t.append(r, i, std::string::npos);
                    break;
                }
                t.append(r, i, a - i);
                std::string_view dig(r.data() + a + 3, f - a - 3);
                bool hex = !dig.empty();
                for (char c : dig)
                    hex = hex && ehHex(c);
                if (hex) {
                    std::string bytes;
                    for (std::size_t k = 0; k < dig.size(); k += 2) {
                        int v = valorHex(dig[k]);
                        if (k + 1 < dig.size()) v = v * 16 + valorHex(dig[k + 1]);
                        bytes += static_cast<char>(v);
                    }
                    t += ansiParaUtf8(bytes);
                } else {
                    t += dig;
                }
                i = f + 1;
            }
            r.swap(t);
        }
    }
    return std::string(aparado(r));
}

double lerDecimal(std::string_view s, bool* ok) {
    std::string_view t = aparado(s);
    // Nearly always one "." at most and no ",": the text is the number as it stands.
    std::size_t pontos = 0;
    bool virgula = false;
    for (char c : t) {
        pontos += c == '.';
        virgula = virgula || c == ',';
    }
    std::string n;
    std::string_view v = t;
    if (virgula || pontos > 1) {
        std::size_t ultimo = t.find_last_of(".,");
        n.reserve(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            char c = t[i];
            if (c == '.' || c == ',') {
                if (i == ultimo) n += '.';
            } else {
                n += c;
            }
        }
        v = n;
    }
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    double r = 0;
    auto res = std::from_chars(v.data(), v.data() + v.size(), r);
    bool certo =
        !v.empty() && res.ec == std::errc() && res.ptr == v.data() + v.size() && std::isfinite(r);
    if (!certo) r = 0;
    if (ok) *ok = certo;
    return r;
}

namespace {

// Texts up to this size are read through the index of their tags; a longer one (a whole coupon
// of hundreds of items, read for a few groups and elements) is searched directly.
constexpr std::size_t kTextoIndexado = 64 * 1024;

// ASCII letters folded to upper case, and the bytes the indexer stops at.
constexpr std::array<unsigned char, 256> kDobra = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] =
            static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return t;
}();
constexpr std::array<bool, 256> kParada = [] {
    std::array<bool, 256> t{};
    t['<'] = t['>'] = t[':'] = true;
    return t;
}();

constexpr std::uint32_t kHashInicial = 5381;
inline std::uint32_t misturar(std::uint32_t h, char c) {
    return h * 33 + kDobra[static_cast<unsigned char>(c)];
}
inline std::uint32_t finalizar(std::uint32_t h) {
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    return h ^ (h >> 12);
}

// Eight bytes with their ASCII lower-case letters made upper case, all at once.
inline std::uint64_t dobrar8(std::uint64_t x) {
    constexpr std::uint64_t uns = 0x0101010101010101ull, altos = 0x8080808080808080ull;
    const std::uint64_t baixos = x & ~altos;
    const std::uint64_t desdeA = baixos + (0x80 - 'a') * uns;    // high bit: byte >= 'a'
    const std::uint64_t aposZ = baixos + (0x80 - 'z' - 1) * uns; // high bit: byte > 'z'
    const std::uint64_t letra = desdeA & ~aposZ & ~x & altos;
    return x - (letra >> 2);
}

inline std::uint32_t dobrar4(std::uint32_t x) {
    constexpr std::uint32_t uns = 0x01010101u, altos = 0x80808080u;
    const std::uint32_t baixos = x & ~altos;
    const std::uint32_t desdeA = baixos + (0x80 - 'a') * uns;
    const std::uint32_t aposZ = baixos + (0x80 - 'z' - 1) * uns;
    const std::uint32_t letra = desdeA & ~aposZ & ~x & altos;
    return x - (letra >> 2);
}

// Whether `texto` (any case) is `dobrado` (upper case) ignoring ASCII case, n bytes each.
bool iguaisDobrados(const char* dobrado, const char* texto, std::size_t n) {
    if (n >= 4 && n < 8) { // the first four bytes and the last four, overlapping
        std::uint32_t a = 0, b = 0, c = 0, d = 0;
        std::memcpy(&a, dobrado, 4);
        std::memcpy(&b, texto, 4);
        std::memcpy(&c, dobrado + n - 4, 4);
        std::memcpy(&d, texto + n - 4, 4);
        return a == dobrar4(b) && c == dobrar4(d);
    }
    if (n >= 8) {
        std::uint64_t a = 0, b = 0;
        for (std::size_t i = 0;; i += 8) {
            if (i + 8 > n) i = n - 8; // the last eight bytes, overlapping
            std::memcpy(&a, dobrado + i, 8);
            std::memcpy(&b, texto + i, 8);
            if (a != dobrar8(b)) return false;
            if (i + 8 == n) return true;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(dobrado[i]) != kDobra[static_cast<unsigned char>(texto[i])])
            return false;
    return true;
}

} // namespace

std::size_t TLeitor::TIndiceTags::buscar(std::uint32_t hash, const char* chave,
                                         std::size_t tam) const {
    const std::size_t mascara = fTabela.size() - 1;
    for (std::size_t slot = hash & mascara;; slot = (slot + 1) & mascara) {
        const std::uint32_t k = fTabela[slot];
        if (k == 0) return slot;
        const TChave& c = fChaves[k - 1];
        if (c.hash != hash || c.tam != tam) continue;
        if (iguaisDobrados(fNomes.data() + c.nome, chave, tam)) return slot;
    }
}

void TLeitor::TIndiceTags::inserir(std::uint32_t k) {
    const TChave& c = fChaves[k];
    const std::size_t mascara = fTabela.size() - 1;
    std::size_t slot = c.hash & mascara;
    while (fTabela[slot] != 0)
        slot = (slot + 1) & mascara;
    fTabela[slot] = k + 1;
}

void TLeitor::TIndiceTags::indexar(std::string_view texto, bool copiar) {
    fCopia = copiar;
    if (copiar) {
        fTexto.assign(texto);
    } else {
        fTexto.clear();
        fVista = texto;
    }
    fValido = true;
    fDoisPontos = false;
    fChaves.clear();
    fNomes.clear();
    fTagChave.clear();
    fTagPos.clear();
    // Room for a distinct key in every eight bytes before the table grows: more than markup holds.
    std::size_t cap = 64;
    while (cap < texto.size() / 4)
        cap <<= 1;
    fTabela.assign(std::min<std::size_t>(cap, 1024), 0);
    const std::string_view vista = this->vista();
    const char* d = vista.data();
    const char* const fim = d + vista.size();
    // One pass: from each "<" to the next ">", hashing the text between them. A "<" met on the way
    // starts the next tag (its text runs to the same ">").
    for (const char* de = d;;) {
        const char* lt = de;
        while (lt < fim && *lt != '<')
            ++lt; // the text between tags is short: no call for it
        if (lt == fim) break;
        std::uint32_t h = kHashInicial;
        const char* outro = nullptr;
        bool doisPontos = false;
        const char* gt = lt + 1;
        for (; gt < fim; ++gt) {
            const auto c = static_cast<unsigned char>(*gt);
            if (kParada[c]) {
                if (c == '>') break;
                if (c == ':')
                    doisPontos = true;
                else if (!outro)
                    outro = gt;
            }
            h = misturar(h, static_cast<char>(c));
        }
        if (gt == fim) {
            fDoisPontos = true; // "<" without ">": not indexed, searched directly
            break;
        }
        if (doisPontos && lt[1] == '/') fDoisPontos = true; // an end tag such as "</E:x>"
        h = finalizar(h);
        de = outro ? outro : gt + 1;
        const auto pos = static_cast<std::uint32_t>(lt - d);
        const auto tam = static_cast<std::uint32_t>(gt - lt - 1);
        const std::size_t slot = buscar(h, lt + 1, tam);
        std::uint32_t k = fTabela[slot];
        if (k == 0) {
            fChaves.push_back({h, static_cast<std::uint32_t>(fNomes.size()), tam, 0, 0, 0, 0});
            for (const char* c = lt + 1; c < gt; ++c)
                fNomes += static_cast<char>(kDobra[static_cast<unsigned char>(*c)]);
            k = static_cast<std::uint32_t>(fChaves.size());
            if (2 * fChaves.size() > fTabela.size()) {
                fTabela.assign(fTabela.size() * 2, 0);
                for (std::uint32_t i = 0; i < fChaves.size(); ++i)
                    inserir(i);
            } else {
                fTabela[slot] = k;
            }
        }
        ++fChaves[k - 1].n;
        fTagChave.push_back(k - 1);
        fTagPos.push_back(pos);
    }
    std::uint32_t inicio = 0;
    for (TChave& c : fChaves) {
        c.inicio = inicio;
        inicio += c.n;
        c.n = 0;
    }
    fPosicoes.resize(fTagPos.size());
    for (std::size_t i = 0; i < fTagPos.size(); ++i) {
        TChave& c = fChaves[fTagChave[i]];
        fPosicoes[c.inicio + c.n++] = fTagPos[i];
    }
}

std::uint32_t TLeitor::TIndiceTags::chave(std::string_view chave) const {
    std::uint32_t h = kHashInicial;
    for (char c : chave)
        h = misturar(h, c);
    return fTabela[buscar(finalizar(h), chave.data(), chave.size())];
}

std::uint32_t TLeitor::TIndiceTags::fecho(std::uint32_t k, std::string_view barra) const {
    if (k == 0) return chave(barra);
    const TChave& c = fChaves[k - 1];
    if (c.fecho == 0) c.fecho = chave(barra) + 1;
    return c.fecho - 1;
}

std::size_t TLeitor::TIndiceTags::primeira(std::string_view chave, std::size_t de, std::size_t ate,
                                           bool exato) const {
    return primeira(this->chave(chave), chave, de, ate, exato);
}

std::size_t TLeitor::TIndiceTags::primeira(std::uint32_t k, std::string_view chave, std::size_t de,
                                           std::size_t ate, bool exato) const {
    if (k == 0) return std::string_view::npos;
    const TChave& c = fChaves[k - 1];
    // The first position at or after `de`: reading goes forward, so it is usually a few steps
    // from where the last search of this key stopped.
    const std::uint32_t* pos = fPosicoes.data() + c.inicio;
    const std::size_t n = c.n;
    std::size_t i = std::min<std::size_t>(c.cursor, n);
    if (i > 0 && pos[i - 1] >= de) {
        i = static_cast<std::size_t>(std::lower_bound(pos, pos + i, de) - pos);
    } else {
        for (int passos = 0; i < n && pos[i] < de; ++i)
            if (++passos > 8) {
                i = static_cast<std::size_t>(std::lower_bound(pos + i, pos + n, de) - pos);
                break;
            }
    }
    c.cursor = static_cast<std::uint32_t>(i);
    for (; i < n; ++i) {
        if (pos[i] + chave.size() + 2 > ate) break;
        if (!exato || vista().compare(pos[i] + 1, chave.size(), chave) == 0) return pos[i];
    }
    return std::string_view::npos;
}

const std::string& TLeitor::Nivel(int n) const {
    if (n < 0 || n > MaxNivel)
        throw std::out_of_range("Nível de leitura inválido: " + std::to_string(n));
    const auto k = static_cast<std::size_t>(n);
    if (n > 0 && fPendente[k]) {
        fNivel[k].assign(fIndiceArquivo.texto().substr(fInicio[k], fTamNivel[k]));
        fPendente[k] = false;
    }
    return n == 0 ? Arquivo : fNivel[k];
}

void TLeitor::copiarNiveis() const {
    for (int n = 1; n <= MaxNivel; ++n)
        Nivel(n);
}

void TLeitor::FixarArquivo(bool fixo) {
    copiarNiveis();
    if (fFixo) {
        // The index read Arquivo in place: of no use once Arquivo may change.
        fIndiceArquivo.invalidar();
        fInicio.fill(std::string::npos);
        fInicioGrupo = std::string::npos;
        fFixo = false;
    }
    if (!fixo || Arquivo.size() >= UINT32_MAX) return;
    fIndiceArquivo.indexar(Arquivo, false);
    fInicio.fill(std::string::npos);
    fInicioGrupo = std::string::npos;
    fFixo = true;
}

const std::string& TLeitor::rExtrai(int nivel, std::string_view TagInicio, std::string_view TagFim,
                                    int item) {
    return extrair(nivel, TagInicio, TagFim, item, std::string::npos, 0);
}

const std::string& TLeitor::rExtraiTrecho(int nivel, std::size_t inicio, std::size_t fim,
                                          std::string_view TagInicio, std::string_view TagFim) {
    return extrair(nivel, TagInicio, TagFim, 1, std::min(inicio, Arquivo.size()), fim);
}

const std::string& TLeitor::extrair(int nivel, std::string_view TagInicio, std::string_view TagFim,
                                    int item, std::size_t trechoInicio, std::size_t trechoFim) {
    if (nivel < 1 || nivel > MaxNivel)
        throw std::out_of_range("Nível de leitura inválido: " + std::to_string(nivel));
    const std::string_view S = aparado(TagInicio);
    const std::string_view E = aparado(TagFim).empty() ? aparado(TagInicio) : aparado(TagFim);
    std::string fim; // "</E>"; "</E:" is as long
    fim.reserve(E.size() + 3);
    fim.append("</").append(E).append(">");

    Grupo.clear();
    fInicioGrupo = std::string::npos;
    fNivel[static_cast<std::size_t>(nivel)].clear();
    fPendente[static_cast<std::size_t>(nivel)] = false;
    fInicio[static_cast<std::size_t>(nivel)] = std::string::npos;

    // The text searched (level nivel - 1, or the stretch of Arquivo asked for) is the range
    // [de, ate) of `texto`: of the indexed copy of Arquivo when it is a range of it, otherwise
    // of itself.
    std::string_view pai;
    std::size_t base = std::string::npos;
    if (trechoInicio != std::string::npos) {
        pai = std::string_view(Arquivo).substr(trechoInicio,
                                               trechoFim - std::min(trechoFim, trechoInicio));
        if (fFixo) base = trechoInicio;
    } else if (nivel == 1) {
        pai = Arquivo;
        if (fFixo) {
            base = 0;
        } else if (Arquivo.size() <= kTextoIndexado) {
            if (!fIndiceArquivo.indexado(Arquivo)) {
                copiarNiveis();
                fIndiceArquivo.indexar(Arquivo);
                fInicio.fill(std::string::npos);
            }
            base = 0;
        }
    } else {
        const auto k = static_cast<std::size_t>(nivel - 1);
        base = fInicio[k];
        pai = base != std::string::npos ? fIndiceArquivo.texto().substr(base, fTamNivel[k])
                                        : std::string_view(fNivel[k]);
    }
    const bool indice = base != std::string::npos && E.find('>') == std::string_view::npos;
    const std::string_view texto = indice ? std::string_view(fIndiceArquivo.texto()) : pai;
    std::size_t de = indice ? base : 0;
    const std::size_t ate = de + pai.size();

    // The first "</E>" in [de, ate); when there is none, the first "</E:". Positions in `texto`.
    const std::string_view prefixo = std::string_view(fim).substr(0, fim.size() - 1);
    auto acharFimDireto = [&](std::string_view t, std::size_t& tam) {
        std::size_t comDoisPontos = std::string_view::npos;
        for (std::size_t p = achar(t, prefixo); p != std::string_view::npos;
             p = achar(t, prefixo, p + 1)) {
            const std::size_t c = p + prefixo.size();
            if (c >= t.size()) break;
            if (t[c] == '>') {
                tam = fim.size();
                return p;
            }
            if (t[c] == ':' && comDoisPontos == std::string_view::npos) comDoisPontos = p;
        }
        tam = fim.size();
        return comDoisPontos;
    };
    auto acharFim = [&](std::size_t de, std::size_t& tam) {
        if (indice) {
            const std::size_t p = fIndiceArquivo.primeira(
                std::string_view(fim).substr(1, fim.size() - 2), de, ate, true);
            if (p != std::string_view::npos) {
                tam = fim.size();
                return p;
            }
            if (!fIndiceArquivo.doisPontos()) return std::string_view::npos;
        }
        const std::size_t p = acharFimDireto(texto.substr(de, ate - de), tam);
        return p == std::string_view::npos ? p : de + p;
    };

    std::size_t tam = 0;
    for (int i = 1; i < item; ++i) {
        std::size_t p = acharFim(de, tam);
        if (p == std::string_view::npos) return Grupo;
        de = p + tam;
    }
    std::size_t p = acharFim(de, tam);
    if (p == std::string_view::npos) return Grupo;
    const std::string_view parte = texto.substr(de, p + tam - de);

    // "<S>" first, then "<S" and white space (attributes, possibly on the next lines), then
    // "<S:"; blanks inside S stand for any white space.
    std::string abre; // "<S", for the searches that read white space and ":"
    auto abreS = [&]() -> const std::string& {
        if (abre.empty()) abre.append("<").append(S);
        return abre;
    };
    std::size_t inicio = std::string_view::npos;
    if (indice && S.find('>') == std::string_view::npos &&
        std::find_if(S.begin(), S.end(), ehBranco) == S.end()) {
        inicio = fIndiceArquivo.primeira(S, de, p + tam, true);
        if (inicio != std::string_view::npos) inicio -= de;
    } else {
        std::size_t f = 0;
        inicio = acharComBrancos(
            parte, abreS(), 0, [](char c) { return c == '>'; }, f);
    }
    if (inicio == std::string_view::npos) {
        std::size_t f = 0;
        inicio = acharComBrancos(parte, abreS(), 0, ehBranco, f);
        if (inicio == std::string_view::npos)
            inicio = acharComBrancos(
                parte, abreS(), 0, [](char c) { return c == ':'; }, f);
    }
    if (inicio == std::string_view::npos) return Grupo;
    // The start lies before the end found above, which is then also the first end after it: the
    // group is the rest of the text.
    std::string_view grupo = parte.substr(inicio);
    while (!grupo.empty() && static_cast<unsigned char>(grupo.back()) <= ' ')
        grupo.remove_suffix(1);
    Grupo.assign(grupo);
    const auto k = static_cast<std::size_t>(nivel);
    if (indice) {
        // The level stays a range of the index, copied only if asked for (Nivel).
        fInicio[k] = de + inicio;
        fTamNivel[k] = grupo.size();
        fPendente[k] = true;
        fInicioGrupo = de + inicio;
    } else {
        fNivel[k] = Grupo;
    }
    return Grupo;
}

std::size_t TLeitor::TIndiceTags::primeiraComPrefixo(std::string_view prefixo) const {
    const std::string_view texto = vista();
    std::size_t melhor = std::string_view::npos;
    for (const TChave& c : fChaves) {
        if (c.tam < prefixo.size()) continue;
        const char* nome = fNomes.data() + c.nome;
        std::size_t i = 0;
        while (i < prefixo.size() && static_cast<unsigned char>(nome[i]) ==
                                         kDobra[static_cast<unsigned char>(prefixo[i])])
            ++i;
        if (i < prefixo.size()) continue;
        for (std::uint32_t k = 0; k < c.n; ++k) {
            const std::uint32_t p = fPosicoes[c.inicio + k];
            if (p >= melhor) break;
            if (texto.compare(p + 1, prefixo.size(), prefixo) == 0) {
                melhor = p;
                break;
            }
        }
    }
    return melhor;
}

std::size_t TLeitor::PosInicioTag(std::string_view Inicio) const {
    // Every "<" followed by a ">" is indexed; any other one sends the search to the text.
    if (fFixo && !fIndiceArquivo.doisPontos() &&
        std::none_of(Inicio.begin(), Inicio.end(), [](char c) { return c == '>'; }))
        return fIndiceArquivo.primeiraComPrefixo(Inicio);
    return achar(Arquivo, "<" + std::string(Inicio));
}

std::size_t TLeitor::PosTag(std::string_view Tag, std::size_t de) const {
    if (fFixo && std::none_of(Tag.begin(), Tag.end(), [](char c) { return c == '>'; }))
        return fIndiceArquivo.primeira(Tag, de, Arquivo.size(), true);
    return achar(Arquivo, "<" + std::string(Tag) + ">", de);
}

TVariante TLeitor::rCampo(TTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada) const {
    return lerCampo(Tipo, TAG, TAGparada, nullptr);
}

TVariante TLeitor::lerCampo(TTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada,
                            std::string_view* texto) const {
    std::string_view tag = aparado(TAG);
    // "/" and the name in upper case: the end tag's text, and after the "/" the start tag's.
    std::string barraT(tag.size() + 1, '/');
    for (std::size_t i = 0; i < tag.size(); ++i)
        barraT[i + 1] = static_cast<char>(kDobra[static_cast<unsigned char>(tag[i])]);
    const std::string_view T = std::string_view(barraT).substr(1);
    const std::string_view parada = aparado(TAGparada);
    const std::string Parada = maiusculas(parada);
    const std::size_t tamAbre = T.size() + 2;
    std::string_view g = Grupo;

    // The first "<T>", "</T>" and "<P>" ignoring case: from the index of Arquivo when Grupo is
    // still the range rExtrai took from it, from the index of Grupo itself when short, or
    // searched directly (also for a name holding a ">", which the index does not cut at).
    const TIndiceTags* indice = nullptr;
    std::size_t base = 0;
    auto semMaior = [](std::string_view t) {
        return std::none_of(t.begin(), t.end(), [](char c) { return c == '>'; });
    };
    if (semMaior(T) && semMaior(Parada)) {
        const std::string_view a = fIndiceArquivo.texto();
        if (fInicioGrupo != std::string::npos && fInicioGrupo + g.size() <= a.size() &&
            a.compare(fInicioGrupo, g.size(), g) == 0) {
            indice = &fIndiceArquivo;
            base = fInicioGrupo;
        } else if (fFixo && g.size() == a.size() && a == g) {
            indice = &fIndiceArquivo; // the whole document
        } else if (g.size() <= kTextoIndexado) {
            if (!fIndiceGrupo.indexado(g)) fIndiceGrupo.indexar(g);
            indice = &fIndiceGrupo;
        }
    }
    auto primeira = [&](std::uint32_t k, std::string_view chave) {
        if (!indice) return acharSemCaixa(g, "<" + std::string(chave) + ">");
        const std::size_t p = indice->primeira(k, chave, base, base + g.size(), false);
        return p == std::string_view::npos ? p : p - base;
    };
    const std::uint32_t kT = indice ? indice->chave(T) : 0;
    auto abre = [&](std::string_view nome) {
        return primeira(nome.data() == T.data() ? kT : indice ? indice->chave(nome) : 0, nome);
    };
    auto fecha = [&] { return primeira(indice ? indice->fecho(kT, barraT) : 0, barraT); };

    std::size_t p = abre(T), q = std::string_view::npos;
    const bool comParada = !parada.empty();
    if (comParada) {
        q = abre(Parada);
        if (q == std::string_view::npos) q = p;
    } else {
        q = fecha();
    }
    // Positions counted from 1, 0 for "absent", as the rules are written.
    auto pos1 = [](std::size_t x) { return x == std::string_view::npos ? std::size_t{0} : x + 1; };
    std::size_t P = pos1(p), Q = pos1(q);

    std::string_view conteudo;
    if (Q >= P) {
        std::size_t inicio = std::string_view::npos;
        if (P > 0) {
            inicio = p + tamAbre;
        } else if (Q > 1) {
            // A start tag with attributes: the content begins after the last ">" before q.
            std::size_t gt = g.rfind('>', q - 1);
            if (gt != std::string_view::npos) inicio = gt + 1;
        }
        if (inicio != std::string_view::npos) {
            std::size_t f = comParada ? fecha() : q;
            if (f != std::string_view::npos && f >= inicio)
                conteudo = aparado(g.substr(inicio, f - inicio));
        }
    }
    if (texto) {
        *texto = conteudo;
        return TVariante();
    }

    switch (Tipo) {
    case tcStr:
        return decodificarEntidades(conteudo);
    case tcEsp:
        return std::string(conteudo);
    case tcInt:
    case tcInt64: {
        long long v = 0;
        bool algum = false;
        for (char c : conteudo) {
            if (c < '0' || c > '9') continue;
            algum = true;
            if (v > (9223372036854775807LL - 9) / 10) return 0LL; // does not fit: read as 0
            v = v * 10 + (c - '0');
        }
        return algum ? v : 0LL;
    }
    case tcDat:
    case tcDatHor:
    case tcHor:
    case tcDatCFe:
    case tcHorCFe:
    case tcDatVcto:
    case tcDatHorCFe:
    case tcDatBol:
        if (conteudo.empty()) return 0.0;
        return lerData(Tipo, conteudo, tag);
    case tcDe1:
    case tcDe2:
    case tcDe3:
    case tcDe4:
    case tcDe5:
    case tcDe6:
    case tcDe7:
    case tcDe8:
    case tcDe10: {
        double v = lerDecimal(conteudo);
        if (FloatIsIntString) {
            int casas = Tipo == tcDe1   ? 1
                        : Tipo == tcDe2 ? 2
                        : Tipo == tcDe3 ? 3
                        : Tipo == tcDe4 ? 4
                        : Tipo == tcDe5 ? 5
                        : Tipo == tcDe6 ? 6
                        : Tipo == tcDe7 ? 7
                        : Tipo == tcDe8 ? 8
                                        : 10;
            v /= std::pow(10.0, casas);
        }
        return v;
    }
    default:
        throw std::runtime_error("Tag <" + std::string(T) + "> com conteúdo inválido. " +
                                 std::string(conteudo));
    }
}

Currency valorDoDocumento(double v, std::string_view onde, std::string_view texto) {
    try {
        return Currency::deDouble(v);
    } catch (const std::out_of_range&) {
        throw std::runtime_error("Valor fora da faixa em <" + std::string(onde) + ">: \"" +
                                 std::string(texto) + "\"");
    }
}

// A plain decimal, "-" and up to eleven digits, then "." and one to four digits or nothing more,
// as ten-thousandths (an empty text is zero, as for rCampo). Such a text is N / 10^k exactly with k
// <= 4 and |N * 10^(4-k)| < 2^52; the double nearest to it, scaled and rounded as
// Currency::deDouble does, is within |N * 10^(4-k)| * 2^-53 < 1/2 of that count, and so rounds to
// it: the same amount, read without the double. Any other text returns false.
static bool decimalSimples(std::string_view t, std::int64_t& r) {
    if (t.empty()) { // absent or empty: read as zero
        r = 0;
        return true;
    }
    std::size_t i = 0;
    const bool negativo = t[0] == '-';
    if (negativo) i = 1;
    std::int64_t n = 0;
    const std::size_t ini = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        n = n * 10 + (t[i++] - '0');
    if (i == ini || i - ini > 11) return false;
    int casas = 0;
    if (i < t.size()) {
        if (t[i++] != '.') return false;
        const std::size_t dec = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            n = n * 10 + (t[i++] - '0');
        casas = static_cast<int>(i - dec);
        if (i < t.size() || casas == 0 || casas > 4) return false;
    }
    for (; casas < 4; ++casas)
        n *= 10;
    r = negativo ? -n : n;
    return true;
}

Currency TLeitor::rValor(TTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada) const {
    bool decimal = false;
    switch (Tipo) {
    case tcDe1:
    case tcDe2:
    case tcDe3:
    case tcDe4:
    case tcDe5:
    case tcDe6:
    case tcDe7:
    case tcDe8:
    case tcDe10:
        decimal = true;
        break;
    default:
        break;
    }
    if (decimal && !FloatIsIntString) {
        std::string_view texto;
        lerCampo(Tipo, TAG, TAGparada, &texto);
        std::int64_t r = 0;
        if (decimalSimples(texto, r)) return Currency::deRaw(r);
        // As rCampo reads a decimal kind.
        const double v = lerDecimal(texto);
        if (std::fabs(v) < 9e14) return Currency::deDouble(v);
        return valorDoDocumento(v, aparado(TAG), texto);
    }
    const double v = rCampo(Tipo, TAG, TAGparada).paraDouble();
    if (std::fabs(v) < 9e14) return Currency::deDouble(v);
    return valorDoDocumento(v, aparado(TAG), rCampo(tcEsp, TAG, TAGparada).paraTexto());
}

std::string TLeitor::rCampoCNPJCPF(std::string_view TAGparada) const {
    std::string r = rCampo(tcStr, "CNPJ", TAGparada).paraTexto();
    if (aparado(r).empty()) r = rCampo(tcStr, "CPF", TAGparada).paraTexto();
    return r;
}

TVariante TLeitor::rAtributo(std::string_view Atributo, std::string_view Tag) const {
    std::string nome(aparado(Atributo));
    if (nome.empty()) return std::string();
    std::string_view g = Grupo;
    // The name (blanks in it standing for any white space), then "=" with white space allowed
    // before it; a name given without "=" may also be followed by white space alone. `tam`:
    // from the match to just after the "=" or the white space character.
    const bool comIgual = nome.back() == '=';
    if (comIgual) nome.pop_back();
    auto achar = [&](std::size_t de, std::size_t& tam) {
        std::size_t f = 0;
        std::size_t p = de;
        for (;; ++p) {
            p = acharComBrancos(
                g, nome, p, [](char) { return true; }, f);
            if (p == std::string_view::npos) break;
            std::size_t i = f;
            while (i < g.size() && ehBranco(g[i]))
                ++i;
            if (i < g.size() && g[i] == '=') {
                tam = i + 1 - p;
                return p;
            }
        }
        if (comIgual) return p;
        p = acharComBrancos(g, nome, de, ehBranco, f);
        tam = f + 1 - p;
        return p;
    };
    std::size_t tam = 0;
    std::size_t p = achar(0, tam);
    if (p == std::string_view::npos) return std::string();
    if (!Tag.empty()) {
        std::size_t t = g.find(Tag, p + 1);
        if (t != std::string_view::npos) {
            p = achar(t, tam);
            if (p == std::string_view::npos) return std::string();
        }
    }
    std::string_view resto = g.substr(p + tam);
    std::size_t a = resto.find_first_of("\"'");
    if (a == std::string_view::npos) return std::string();
    char aspas = resto[a];
    std::size_t f = resto.find(aspas, a + 1);
    if (f == std::string_view::npos) return std::string();
    std::string_view valor = resto.substr(a + 1, f - a - 1);
    while (!valor.empty() && static_cast<unsigned char>(valor.front()) <= ' ')
        valor.remove_prefix(1);
    if (valor.empty()) return std::string();
    return decodificarEntidades(valor);
}

int TLeitor::PosLast(std::string_view SubStr, std::string_view S) {
    if (SubStr.empty()) return 0;
    std::size_t p = S.rfind(SubStr);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

} // namespace orv
