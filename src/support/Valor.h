#pragma once
// Amounts: signed fixed-point numbers with four decimals, kept as a 64-bit count of
// ten-thousandths (money, rates, tax quantities).
//
// Range: -922 337 203 685 477.5808 to 922 337 203 685 477.5807. Nothing ever wraps: building an
// amount outside the range (from whole units, a double or text) and every operation whose
// result leaves it (+, -, *, /, negation) throw std::out_of_range ("Valor fora da faixa de
// Currency"). Readers turn that into an error that names the element; no document amount is
// ever clamped or silently changed.

#include <compare>
#include <cstdint>
#include <string>

namespace orv {

class Currency {
public:
    constexpr Currency() = default;
    // Whole units.
    constexpr Currency(int unidades) : fRaw(static_cast<std::int64_t>(unidades) * 10000) {}
    constexpr Currency(long long unidades) : fRaw(escalar(unidades)) {}

    // From a double, rounded to the fourth decimal with ties to even. The double is scaled in
    // extended precision, as the shops' platform does: 0.00025 is slightly above the tie in
    // binary and goes up to 0.0003, while 1.03125 is an exact tie and goes to the even 1.0312.
    static Currency deDouble(double v);
    static constexpr Currency deRaw(std::int64_t decimilesimos) {
        Currency c;
        c.fRaw = decimilesimos;
        return c;
    }
    // Parses "-1234.5678" (point as the separator, at most 4 decimals used, the rest rounded
    // half to even). Throws std::invalid_argument for text that is not a number and
    // std::out_of_range for a number outside the range.
    static Currency deTexto(const std::string& texto);

    constexpr std::int64_t raw() const { return fRaw; }
    double paraDouble() const { return static_cast<double>(fRaw) / 10000.0; }
    // Fixed decimals with a point, rounded half away from zero at `decimais` (0..4).
    std::string paraTexto(int decimais = 2) const;

    constexpr Currency operator-() const { return Currency() - *this; }
    constexpr Currency& operator+=(Currency o) {
        if (__builtin_add_overflow(fRaw, o.fRaw, &fRaw)) foraDaFaixa();
        return *this;
    }
    constexpr Currency& operator-=(Currency o) {
        if (__builtin_sub_overflow(fRaw, o.fRaw, &fRaw)) foraDaFaixa();
        return *this;
    }
    friend constexpr Currency operator+(Currency a, Currency b) { return a += b; }
    friend constexpr Currency operator-(Currency a, Currency b) { return a -= b; }
    // Products and quotients are rounded to the fourth decimal with ties to even.
    friend Currency operator*(Currency a, Currency b);
    friend Currency operator/(Currency a, Currency b);
    friend constexpr Currency operator*(Currency a, std::int64_t n) {
        std::int64_t r = 0;
        if (__builtin_mul_overflow(a.fRaw, n, &r)) foraDaFaixa();
        return deRaw(r);
    }
    friend constexpr bool operator==(Currency a, Currency b) = default;
    friend constexpr auto operator<=>(Currency a, Currency b) = default;

    constexpr bool ehZero() const { return fRaw == 0; }

    // Throws the std::out_of_range of the range rule.
    [[noreturn]] static void foraDaFaixa();

private:
    static constexpr std::int64_t escalar(long long unidades) {
        std::int64_t r = 0;
        if (__builtin_mul_overflow(static_cast<std::int64_t>(unidades), std::int64_t{10000}, &r))
            foraDaFaixa();
        return r;
    }

    std::int64_t fRaw = 0;
};

} // namespace orv
