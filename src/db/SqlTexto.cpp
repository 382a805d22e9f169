#include "db/SqlTexto.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "db/Numeros.h"
#include "support/DataHora.h"
#include "support/Texto.h"

namespace orv {

namespace {

using numeros::digitos;

[[noreturn]] void valorInvalido(std::string_view tipo, std::string_view motivo) {
    throw std::invalid_argument("Valor inválido para o tipo " + std::string(tipo) +
                                " em sqlVarToStr(): " + std::string(motivo));
}

bool lerDoubleTexto(std::string_view texto, double& v) {
    return numeros::lerDouble(substituirTudo(trim(texto), ",", "."), v);
}

// Date and time texts that callers may hand over: yyyy-mm-dd, yyyy/mm/dd, dd/mm/yyyy, each
// optionally followed by a blank and hh:mm[:ss]; or a time alone.
bool lerDataHoraTexto(std::string_view texto, TDateTime& dt) {
    // Returns false instead of throwing, so the caller words the message. A recognised date sets
    // pos to 10 and must be followed by the end, a blank or 'T' and then a time. With pos still 0
    // the whole text must be a time, for example "14:07".
    std::string t = trim(texto);
    std::string_view s(t);
    int a = -1, m = -1, d = -1;
    std::size_t pos = 0;
    if (s.size() >= 10 && (s[4] == '-' || s[4] == '/') && s[7] == s[4]) {
        a = digitos(s, 0, 4), m = digitos(s, 5, 2), d = digitos(s, 8, 2);
        pos = 10;
    } else if (s.size() >= 10 && s[2] == '/' && s[5] == '/') {
        d = digitos(s, 0, 2), m = digitos(s, 3, 2), a = digitos(s, 6, 4);
        pos = 10;
    }
    TDateTime data = 0;
    if (pos) {
        if (a < 0 || m < 0 || d < 0 || !dataValida(a, m, d)) return false;
        data = codificarData(a, m, d);
        if (pos == s.size()) {
            dt = data;
            return true;
        }
        if (s[pos] != ' ' && s[pos] != 'T') return false;
        ++pos;
    }
    // Seconds are optional, but when present they must be exactly the last three characters. So
    // "14:07:30" gives 14, 7 and 30, while "14:07:30x" fails.
    int h = digitos(s, pos, 2), mi = digitos(s, pos + 3, 2), se = 0;
    if (h < 0 || mi < 0 || s[pos + 2] != ':') return false;
    std::size_t fim = pos + 5;
    if (fim < s.size()) {
        if (s[fim] != ':' || (se = digitos(s, fim + 1, 2)) < 0 || fim + 3 != s.size()) return false;
    }
    // Any exception from codificarHora becomes a false return rather than escaping to
    // sqlVarToStr's caller.
    try {
        dt = data + codificarHora(h, mi, se);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Numbers pass through unchanged as TDateTime values, and Currency goes through its double. Null,
// or any other alternative, throws.
TDateTime paraDataHora(const TVariante& v, std::string_view tipo) {
    if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto c = std::get_if<Currency>(&v)) return c->paraDouble();
    if (auto s = std::get_if<std::string>(&v)) {
        TDateTime dt = 0;
        if (!lerDataHoraTexto(*s, dt)) valorInvalido(tipo, "\"" + *s + "\" não é data nem hora");
        return dt;
    }
    valorInvalido(tipo, "valor nulo");
}

double paraDouble(const TVariante& v, std::string_view tipo) {
    if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto c = std::get_if<Currency>(&v)) return c->paraDouble();
    if (auto s = std::get_if<std::string>(&v)) {
        double d = 0;
        if (!lerDoubleTexto(*s, d)) valorInvalido(tipo, "\"" + *s + "\" não é um número");
        return d;
    }
    valorInvalido(tipo, "valor nulo");
}

// The bounds sit just inside the int64 limits so the cast stays defined, and NaN or infinity fails
// as well. Example: 2.5 gives 2 and 3.5 gives 4.
std::int64_t arredondarInteiro(double d, std::string_view tipo) {
    // Half to even, as the platform's conversion of a number to an integer does.
    double r = std::nearbyint(d);
    if (!std::isfinite(r) || r < -9.223372036854775e18 || r >= 9.223372036854775e18)
        valorInvalido(tipo, "número fora do alcance de um inteiro");
    return static_cast<std::int64_t>(r);
}

// Integers pass through unchanged. A string is first tried as a plain integer with any leading
// plus dropped. One that is not an integer, such as "2,5", falls through to paraDouble and
// rounding, giving 2.
std::int64_t paraInteiro(const TVariante& v, std::string_view tipo) {
    if (auto i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto s = std::get_if<std::string>(&v)) {
        std::string t = trim(*s);
        std::string_view sv(t);
        if (!sv.empty() && sv.front() == '+') sv.remove_prefix(1);
        std::int64_t i = 0;
        if (numeros::lerInteiro(sv, i)) return i;
    }
    if (auto c = std::get_if<Currency>(&v)) {
        // Currency keeps four decimal places in raw(), so q and r are the whole and fractional
        // parts, and ties go to even for both signs. Example: raw 35000 gives q 3 and r 5000, q is
        // odd, so the result is 4. Raw -25000 gives q -2 and r -5000, q is even, so the result
        // stays -2.
        std::int64_t q = c->raw() / 10000, r = c->raw() % 10000;
        if (r > 5000 || (r == 5000 && (q % 2) != 0))
            ++q;
        else if (r < -5000 || (r == -5000 && (q % 2) != 0))
            --q;
        return q;
    }
    return arredondarInteiro(paraDouble(v, tipo), tipo);
}

} // namespace

// Example: 1234.5 prints in scientific form as 1.23450000000000e+03. The digits trim to 12345 with
// exponent 3, and four integer digits give "1234.5". By the same path, 0.00012 has exponent -4 and
// gives "0.00012", while 0.00001 gives "1E-5".
std::string formatarNumeroGeral(double valor) {
    if (std::isnan(valor)) return "NAN";
    if (std::isinf(valor)) return valor < 0 ? "-INF" : "INF";
    if (valor == 0) return "0";
    // 15 significant digits, correctly rounded, independent of the locale.
    char buf[64];
    auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::scientific, 14);
    std::string_view s(buf, fim - buf);
    bool negativo = s.front() == '-';
    if (negativo) s.remove_prefix(1);
    std::size_t e = s.find('e');
    std::string digitos;
    for (char c : s.substr(0, e))
        if (c != '.') digitos += c;
    std::string_view ex = s.substr(e + 1);
    if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
    int expoente = 0;
    std::from_chars(ex.data(), ex.data() + ex.size(), expoente);
    // Trailing zeros are dropped so the fixed forms carry no padded decimals. The loop always
    // leaves at least one digit.
    while (digitos.size() > 1 && digitos.back() == '0')
        digitos.pop_back();

    std::string r = negativo ? "-" : "";
    // Fixed notation from 0.0001 up to 15 integer digits; the exponent form elsewhere.
    if (expoente < -4 || expoente >= 15) {
        r += digitos[0];
        if (digitos.size() > 1) r += "." + digitos.substr(1);
        r += "E" + std::to_string(expoente);
    } else if (expoente < 0) {
        r += "0." + std::string(static_cast<std::size_t>(-expoente - 1), '0') + digitos;
    } else {
        std::size_t inteiros = static_cast<std::size_t>(expoente) + 1;
        if (digitos.size() <= inteiros) {
            r += digitos + std::string(inteiros - digitos.size(), '0');
        } else {
            r += digitos.substr(0, inteiros) + "." + digitos.substr(inteiros);
        }
    }
    return r;
}

// Without a backslash, quotes are doubled, so O'Brien becomes 'O''Brien'. With a backslash, both
// quotes and backslashes are doubled inside E'...', so a\b becomes E'a\\b'.
std::string sqlTexto(std::string_view texto) {
    if (texto.find('\\') == std::string_view::npos)
        return "'" + substituirTudo(texto, "'", "''") + "'";
    // An escape string reads the same with standard_conforming_strings on or off.
    std::string r = "E'";
    for (char c : texto) {
        if (c == '\\' || c == '\'') r += c;
        r += c;
    }
    return r + "'";
}

// C never throws on a value: null gives an empty literal and numbers become quoted text. N, I, D
// and H convert through the helpers above and throw std::invalid_argument on null or unreadable
// values. D and H produce quoted yyyy/mm/dd and hh:mm:ss literals. Any other type code throws
// ESqlParametro.
std::string sqlVarToStr(const TVariante& valor, std::string_view tipo) {
    if (tipo == "C") {
        if (ehNulo(valor)) return "''";
        if (auto s = std::get_if<std::string>(&valor)) return sqlTexto(*s);
        if (auto i = std::get_if<std::int64_t>(&valor)) return sqlTexto(std::to_string(*i));
        if (auto d = std::get_if<double>(&valor)) return sqlTexto(formatarNumeroGeral(*d));
        return sqlTexto(formatarNumeroGeral(std::get<Currency>(valor).paraDouble()));
    }
    if (tipo == "N") return substituirTudo(formatarNumeroGeral(paraDouble(valor, tipo)), ",", ".");
    if (tipo == "I") return std::to_string(paraInteiro(valor, tipo));
    if (tipo == "D") return "'" + formatarDataHora("yyyy/mm/dd", paraDataHora(valor, tipo)) + "'";
    if (tipo == "H") return "'" + formatarDataHora("hh:mm:ss", paraDataHora(valor, tipo)) + "'";
    throw ESqlParametro("Erro na definição do parâmetro em sqlVarToStr().");
}

} // namespace orv
