#include "support/Valor.h"

#include "support/Inteiro128.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace orv {

namespace {

// Rounds (negative ? -n : n) / d to the nearest integer, ties to even (d > 0); the result must
// fit in 64 bits.
std::int64_t dividirParEven(bool negativo, TU128 n, std::uint64_t d) {
    std::uint64_t q = 0, r = 0;
    if (!dividir(n, d, q, r)) Currency::foraDaFaixa();
    // 2r against d without doubling r (it may use all 64 bits).
    if (r > d - r || (r == d - r && q % 2 != 0)) {
        if (q == UINT64_MAX) Currency::foraDaFaixa();
        ++q;
    }
    const std::uint64_t limite = negativo ? std::uint64_t{1} << 63 : INT64_MAX;
    if (q > limite) Currency::foraDaFaixa();
    return negativo ? static_cast<std::int64_t>(0 - q) : static_cast<std::int64_t>(q);
}

// The magnitude of a count, the smallest one included.
std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

} // namespace

void Currency::foraDaFaixa() {
    throw std::out_of_range("Valor fora da faixa de Currency");
}

Currency Currency::deDouble(double v) {
    if (!std::isfinite(v) || std::fabs(v) >= 922337203685477.0) foraDaFaixa();
    // Scale exactly in long double first; then round ties to even on the exact scaled value.
    long double escalado = static_cast<long double>(v) * 10000.0L;
    long double inteiro = std::floor(escalado);
    long double fracao = escalado - inteiro;
    auto base = static_cast<std::int64_t>(inteiro);
    if (fracao > 0.5L || (fracao == 0.5L && (base % 2 != 0))) ++base;
    return deRaw(base);
}

Currency Currency::deTexto(const std::string& texto) {
    std::size_t i = 0;
    while (i < texto.size() && texto[i] == ' ') ++i;
    bool negativo = false;
    if (i < texto.size() && (texto[i] == '-' || texto[i] == '+')) negativo = texto[i++] == '-';
    // Twelve decimals are kept exactly; any non-zero digit after them only tips a tie upwards.
    // A numerator past 2^100 (with at most twelve decimals) is far outside the range.
    TU128 num;
    std::uint64_t den = 1;
    int decimais = 0;
    bool digitos = false, ponto = false, resto = false, grande = false;
    for (; i < texto.size(); ++i) {
        char c = texto[i];
        if (c >= '0' && c <= '9') {
            digitos = true;
            if (ponto && decimais >= 12) {
                resto = resto || c != '0';
            } else if (menorQuePotencia(num, 100)) {
                num = multiplicarSomar(num, 10, static_cast<std::uint32_t>(c - '0'));
                if (ponto) {
                    den *= 10;
                    ++decimais;
                }
            } else {
                grande = true;
            }
        } else if (c == '.' && !ponto) {
            ponto = true;
        } else if (c == ' ') {
            break;
        } else {
            throw std::invalid_argument("'" + texto + "' não é um valor válido");
        }
    }
    for (; i < texto.size(); ++i)
        if (texto[i] != ' ') throw std::invalid_argument("'" + texto + "' não é um valor válido");
    if (!digitos) throw std::invalid_argument("'" + texto + "' não é um valor válido");
    if (grande) foraDaFaixa();
    if (resto) {
        num = multiplicarSomar(num, 10, 1);
        den *= 10;
    }
    return deRaw(dividirParEven(negativo, multiplicarSomar(num, 10000), den));
}

std::string Currency::paraTexto(int decimais) const {
    if (decimais < 0) decimais = 0;
    if (decimais > 4) decimais = 4;
    std::int64_t passo = 1;
    for (int k = decimais; k < 4; ++k) passo *= 10;
    // The magnitude as unsigned, so that the smallest amount has one too.
    const std::uint64_t a =
        fRaw < 0 ? 0 - static_cast<std::uint64_t>(fRaw) : static_cast<std::uint64_t>(fRaw);
    const auto p = static_cast<std::uint64_t>(passo);
    std::uint64_t q = a / p;
    if ((a % p) * 2 >= p) ++q;
    std::uint64_t escala = 1;
    for (int k = 0; k < decimais; ++k) escala *= 10;
    char buf[48];
    char* fim = buf;
    if (fRaw < 0 && q) *fim++ = '-';
    fim = std::to_chars(fim, buf + sizeof buf, q / escala).ptr;
    if (decimais > 0) {
        *fim++ = '.';
        char frac[8];
        const char* f = std::to_chars(frac, frac + sizeof frac, q % escala).ptr;
        for (auto n = f - frac; n < decimais; ++n)
            *fim++ = '0';
        for (const char* c = frac; c < f; ++c)
            *fim++ = *c;
    }
    return std::string(buf, fim);
}

Currency operator*(Currency a, Currency b) {
    return Currency::deRaw(dividirParEven((a.fRaw < 0) != (b.fRaw < 0),
                                          multiplicar(magnitude(a.fRaw), magnitude(b.fRaw)),
                                          10000));
}

Currency operator/(Currency a, Currency b) {
    if (b.fRaw == 0) throw std::domain_error("Divisão por zero");
    return Currency::deRaw(dividirParEven((a.fRaw < 0) != (b.fRaw < 0),
                                          multiplicar(magnitude(a.fRaw), 10000),
                                          magnitude(b.fRaw)));
}

} // namespace orv
