// Exact amount arithmetic without a native 128-bit type: the 128-bit helpers and the products
// and quotients of amounts, against values worked out independently, up to the edges of the
// range (where rounding alone may push a result out of it).

#include "support/Inteiro128.h"
#include "support/Valor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

using namespace orv;

namespace {
constexpr std::int64_t kMax = INT64_MAX, kMin = INT64_MIN;
constexpr std::uint64_t kTudo = UINT64_MAX;
} // namespace

TEST(Inteiro128, ProductsAndLongDivision) {
    EXPECT_EQ(multiplicar(kTudo, kTudo), (TU128{kTudo - 1, 1}));
    EXPECT_EQ(multiplicar(0x100000000u, 0x100000000u), (TU128{1, 0}));
    EXPECT_EQ(multiplicarSomar(TU128{0, kTudo}, 10, 9), (TU128{9, kTudo}));
    EXPECT_TRUE(menorQuePotencia(TU128{(std::uint64_t{1} << 36) - 1, kTudo}, 100));
    EXPECT_FALSE(menorQuePotencia(TU128{std::uint64_t{1} << 36, 0}, 100));

    // {high, low} / d = q remainder r: quotients that use all 64 bits, divisors of every size,
    // estimates that need correcting.
    struct Caso {
        std::uint64_t alto, baixo, d, q, r;
    } casos[] = {
        {0x8000000000000000u, 0xffffffffffffffffu, 0x8000000000000001u, 0xffffffffffffffffu,
         0x8000000000000000u},
        {0x2u, 0xffffffffffffffffu, 0x3u, 0xffffffffffffffffu, 0x2u},
        {0xfffffffffffffffeu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu,
         0xfffffffffffffffeu},
        {0x7fffffffffffffffu, 0x0u, 0x8000000000000001u, 0xfffffffffffffffcu, 0x4u},
        {0x1u, 0x0u, 0x100000000u, 0x100000000u, 0x0u},
        {0xffffffffu, 0xffffffffffffffffu, 0x100000001u, 0xffffffff00000000u, 0xffffffffu},
        {0x75bcd15u, 0xdb4da5f7ef412b1u, 0x75bcd16u, 0xffffffdf12caffc5u, 0x4aa56c3u},
        {0x2510c5c7fd0u, 0x892f902bd23f0824u, 0x134ff2a74de5u, 0x1eb554d56033151au, 0x3120f3e55e2u},
        {0x10ed90475u, 0x36f675cc81e74ef5u, 0x15d9dc9f9u, 0xc652b9c4e6f9c754u, 0xf8ef7a41u},
        {0xd61aa93u, 0x3d9c172411e20b8fu, 0x1600a35bu, 0x9bb1c870daa2b808u, 0xedd88b7u},
        {0, 1234567, 10, 123456, 7},
    };
    for (const Caso& c : casos) {
        std::uint64_t q = 0, r = 0;
        ASSERT_TRUE(dividir(TU128{c.alto, c.baixo}, c.d, q, r)) << c.d;
        EXPECT_EQ(q, c.q) << c.alto << " " << c.baixo << " / " << c.d;
        EXPECT_EQ(r, c.r) << c.alto << " " << c.baixo << " / " << c.d;
    }
    // A quotient of 65 bits is refused.
    std::uint64_t q = 7, r = 7;
    EXPECT_FALSE(dividir(TU128{3, 0}, 3, q, r));
    EXPECT_EQ(q, 7u);
}

// Counts of ten-thousandths in, the exact result rounded half to even out, or none when it
// leaves the range.
TEST(Currency, ProductsAndQuotientsToTheEdgesOfTheRange) {
    struct Caso {
        std::int64_t a, b;
        std::optional<std::int64_t> r;
    };
    const Caso produtos[] = {
        {kMax, 10000, kMax},
        {kMin, 10000, kMin},
        {kMin, -10000, std::nullopt},
        {kMax, -10000, -kMax},
        {3037000499, 3037000499, 922337203092625},
        {-3037000499, 3037000499, -922337203092625},
        {5000, 1, 0},
        {15000, 1, 2},
        {25000, 1, 2},
        {-15000, 1, -2},
        {kMax, kMax, std::nullopt},
        {kMin, kMin, std::nullopt},
        {96038388349944, 960383883, 9223372032058118155},
        {-96038388349944, 960383883, -9223372032058118155},
        {9042521604759584125, 10200, std::nullopt},        // a tie just above the top goes up
        {7094901566811366005, 13000, 9223372036854775806}, // a tie below it stays even
    };
    for (const Caso& c : produtos) {
        if (c.r)
            EXPECT_EQ((Currency::deRaw(c.a) * Currency::deRaw(c.b)).raw(), *c.r)
                << c.a << "*" << c.b;
        else
            EXPECT_THROW(Currency::deRaw(c.a) * Currency::deRaw(c.b), std::out_of_range)
                << c.a << "*" << c.b;
    }
    const Caso quocientes[] = {
        {kMax, 10000, kMax},
        {kMin, 10000, kMin},
        {kMin, -10000, std::nullopt},
        {kMax, kMax, 10000},
        {kMin, kMax, -10000},
        {kMax, kMin, -10000},
        {2, 3, 6667},
        {-2, 3, -6667},
        {3, 20000, 2},
        {-3, 20000, -2},
        {1, 20000, 0},
        {9222449699651090329, 9999, kMax},
        {9222449699651090330, 9999, std::nullopt}, // rounding alone would leave the range
        {6456360425798343, 7, 9223372036854775714},
        {kMin, 1, std::nullopt},
        {1, kMax, 0},
    };
    for (const Caso& c : quocientes) {
        if (c.r)
            EXPECT_EQ((Currency::deRaw(c.a) / Currency::deRaw(c.b)).raw(), *c.r)
                << c.a << "/" << c.b;
        else
            EXPECT_THROW(Currency::deRaw(c.a) / Currency::deRaw(c.b), std::out_of_range)
                << c.a << "/" << c.b;
    }
}
