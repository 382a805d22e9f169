#pragma once
// Unsigned 128-bit intermediate results for exact amount arithmetic (the product of two 64-bit
// counts, a long decimal numerator), in plain C++: the 32-bit Windows target has no 128-bit
// integer type.

#include <cstdint>

namespace orv {

struct TU128 {
    std::uint64_t alto = 0;
    std::uint64_t baixo = 0;
    friend constexpr bool operator==(TU128, TU128) = default;
};

// The full product.
TU128 multiplicar(std::uint64_t a, std::uint64_t b);
// a * m + s; the caller keeps the result below 2^128.
TU128 multiplicarSomar(TU128 a, std::uint32_t m, std::uint32_t s = 0);
// True when a < 2^bits (bits 1..128).
bool menorQuePotencia(TU128 a, int bits);
// n / d and n % d for d > 0; false (nothing written) when the quotient needs more than 64 bits.
bool dividir(TU128 n, std::uint64_t d, std::uint64_t& quociente, std::uint64_t& resto);

} // namespace orv
