/*
 * Exact 128-bit arithmetic built from 64-bit halves: a full 64×64 product from four 32-bit partial
 * products, a multiply-add by 32-bit factors, a test against a power of two, and a division of 128
 * bits by 64 that refuses quotients wider than 64 bits.
 */
#include "support/Inteiro128.h"

#include <bit>

namespace orv {

TU128 multiplicar(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // The middle column with its carries; none of the sums below can wrap.
    const std::uint64_t meio = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    TU128 r;
    r.baixo = (meio << 32) | (p00 & 0xFFFFFFFFu);
    r.alto = p11 + (p01 >> 32) + (p10 >> 32) + (meio >> 32);
    return r;
}

TU128 multiplicarSomar(TU128 a, std::uint32_t m, std::uint32_t s) {
    TU128 r = multiplicar(a.baixo, m);
    r.alto += a.alto * m;
    r.baixo += s;
    if (r.baixo < s) ++r.alto;
    return r;
}

bool menorQuePotencia(TU128 a, int bits) {
    if (bits >= 128) return true;
    if (bits >= 64) return bits == 64 ? a.alto == 0 : (a.alto >> (bits - 64)) == 0;
    return a.alto == 0 && (a.baixo >> bits) == 0;
}

bool dividir(TU128 n, std::uint64_t d, std::uint64_t& quociente, std::uint64_t& resto) {
    if (n.alto == 0) {
        quociente = n.baixo / d;
        resto = n.baixo % d;
        return true;
    }
    // n.alto >= d means n >= d * 2^64, so the quotient could not fit in 64 bits.
    if (n.alto >= d) return false;
    // Long division in base 2^32 with the divisor normalised (its top bit set), so that each
    // estimated digit is at most two too large.
    const int s = std::countl_zero(d);
    d <<= s;
    // s == 0 is handled apart because shifting by 64 is undefined; since n.alto < d, the shifted
    // high word still fits.
    const std::uint64_t alto = s ? (n.alto << s) | (n.baixo >> (64 - s)) : n.alto;
    const std::uint64_t baixo = n.baixo << s;
    const std::uint64_t d1 = d >> 32, d0 = d & 0xFFFFFFFFu;
    const std::uint64_t n1 = baixo >> 32, n0 = baixo & 0xFFFFFFFFu;

    std::uint64_t q1 = alto / d1, r = alto - q1 * d1;
    // Once r reaches 2^32 the estimate can no longer be too large, and shifting r further would
    // lose bits.
    while (q1 >> 32 || q1 * d0 > ((r << 32) | n1)) {
        --q1;
        r += d1;
        if (r >> 32) break;
    }
    const std::uint64_t meio = ((alto << 32) | n1) - q1 * d;

    std::uint64_t q0 = meio / d1;
    r = meio - q0 * d1;
    while (q0 >> 32 || q0 * d0 > ((r << 32) | n0)) {
        --q0;
        r += d1;
        if (r >> 32) break;
    }
    quociente = (q1 << 32) | q0;
    // Shifting by s undoes the normalisation of the remainder; the quotient needs no change, since
    // dividend and divisor were scaled alike.
    resto = (((meio << 32) | n0) - q0 * d) >> s;
    return true;
}

} // namespace orv
