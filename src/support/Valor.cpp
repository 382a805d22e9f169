#include "support/Valor.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace orv {

namespace {

// Rounds n / d to the nearest integer, ties to even (d > 0); the result must fit in 64 bits.
std::int64_t dividirParEven(__int128 n, __int128 d) {
    __int128 q = n / d;
    __int128 r = n % d;
    if (r < 0) {
        r = -r;
    }
    __int128 dobro = r * 2;
    if (dobro > d || (dobro == d && (q % 2 != 0))) {
        q += n < 0 ? -1 : 1;
    }
    if (q < INT64_MIN || q > INT64_MAX) Currency::foraDaFaixa();
    return static_cast<std::int64_t>(q);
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
    __int128 num = 0, den = 1;
    int decimais = 0;
    bool digitos = false, ponto = false, resto = false, grande = false;
    for (; i < texto.size(); ++i) {
        char c = texto[i];
        if (c >= '0' && c <= '9') {
            digitos = true;
            if (ponto && decimais >= 12) {
                resto = resto || c != '0';
            } else if (num < static_cast<__int128>(1) << 100) {
                num = num * 10 + (c - '0');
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
        num = num * 10 + 1;
        den *= 10;
    }
    return deRaw(dividirParEven((negativo ? -num : num) * 10000, den));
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
    return Currency::deRaw(dividirParEven(static_cast<__int128>(a.fRaw) * b.fRaw, 10000));
}

Currency operator/(Currency a, Currency b) {
    if (b.fRaw == 0) throw std::domain_error("Divisão por zero");
    __int128 n = static_cast<__int128>(a.fRaw) * 10000;
    __int128 d = b.fRaw;
    if (d < 0) { n = -n; d = -d; }
    return Currency::deRaw(dividirParEven(n, d));
}

} // namespace orv
