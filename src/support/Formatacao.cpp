/*
 * Builds locale-independent number texts on std::to_chars: decimalFixo rounds to fixed decimals,
 * comDecimais cuts its eight-decimal form, and preencher pads to a width. The remaining helpers
 * trim leading zeros and copy 1-based substrings.
 */
#include "support/Formatacao.h"

#include "support/Texto.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orv {

namespace {

// The value in the "#0.00000000" form, cut to `decimais` decimals.
std::string comDecimais(double valor, int decimais) {
    if (std::isnan(valor) || std::isinf(valor))
        return std::isnan(valor) ? "NAN" : (valor > 0 ? "INF" : "-INF");
    // The comparison turns -0.0 into 0.0 so no "-0" appears; the eight-decimal text is then cut,
    // not rounded: 7.83456 with 3 decimals gives "7.83456000", then "7.834".
    std::string s = decimalFixo(valor == 0 ? 0.0 : valor, 8);
    const std::size_t ponto = s.find('.');
    if (decimais <= 0) return s.substr(0, ponto);
    return s.substr(0, ponto + 1 + static_cast<std::size_t>(decimais < 8 ? decimais : 8));
}

std::string preencher(std::string s, int largura, char com) {
    if (largura <= 0 || s.size() >= static_cast<std::size_t>(largura)) return s;
    const std::size_t falta = static_cast<std::size_t>(largura) - s.size();
    // Zeros go after a leading minus: "-7" to width 3 gives "-07".
    const std::size_t pos = (com == '0' && !s.empty() && s[0] == '-') ? 1 : 0;
    s.insert(pos, falta, com);
    return s;
}

} // namespace

std::string inteiroComZeros(long long valor, int largura) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, valor);
    return preencher(std::string(buf, r.ptr), largura, '0');
}

std::string decimalFixo(double valor, int decimais) {
    if (std::isnan(valor)) return "NAN";
    if (std::isinf(valor)) return valor > 0 ? "INF" : "-INF";
    decimais = decimais < 0 ? 0 : decimais > 17 ? 17 : decimais;
    // Up to 309 integer digits, a sign, a point and the decimals.
    char buf[340];
    const auto r = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::fixed, decimais);
    return std::string(buf, r.ptr);
}

std::string formatarNumero(double valor, int largura, int decimais) {
    if (largura == 0) {
        // Out-of-range values are clamped rather than left to an undefined conversion.
        const double t = std::trunc(valor);
        if (std::isnan(t)) return "0";
        // 9223372036854775807.0 rounds up to 2^63 as a double, so >= catches every value that
        // would not fit.
        if (t >= 9223372036854775807.0)
            return inteiroComZeros(std::numeric_limits<std::int64_t>::max(), 0);
        if (t <= -9223372036854775808.0)
            return inteiroComZeros(std::numeric_limits<std::int64_t>::min(), 0);
        return inteiroComZeros(static_cast<std::int64_t>(t), 0);
    }
    return preencher(comDecimais(valor, decimais), largura, ' ');
}

std::string formatarNumeroZeros(double valor, int largura, int decimais) {
    return preencher(comDecimais(valor, decimais), largura, '0');
}

std::string removerZerosEsquerda(std::string_view texto, int tamanho) {
    std::string s = trim(texto);
    std::size_t corte = 0;
    std::size_t resto = contarCaracteres(s);
    // resto counts characters, not bytes, so a single remaining character, such as "0", is kept.
    while (corte < s.size() && s[corte] == '0' && resto > 1) {
        // Stops once the text is down to tamanho characters: ("00012", 4) gives "0012".
        if (tamanho > 0 && resto == static_cast<std::size_t>(tamanho)) break;
        ++corte;
        --resto;
    }
    return s.substr(corte);
}

std::string copiarDesde(std::string_view texto, int inicio, int quantidade) {
    // Positions below 1 start at the first character; the 1-based position becomes 0-based here.
    const std::size_t de = inicio > 1 ? static_cast<std::size_t>(inicio - 1) : 0;
    return copiarCaracteres(
        texto, de, quantidade < 0 ? std::string_view::npos : static_cast<std::size_t>(quantidade));
}

} // namespace orv
