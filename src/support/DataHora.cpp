/*
 * Converts between calendar dates and TDateTime, a double counting days from 1899-12-30 with the
 * time of day as its fraction, and formats it by pattern. Dates pass through a day count from
 * 1970-01-01 computed by era arithmetic and shifted by kDelta. decodificarDataHora rounds to whole
 * milliseconds before splitting, and agora reads the system clock through plataforma::horaLocal.
 */
#include "support/DataHora.h"

#include "support/Formatacao.h"
#include "support/Plataforma.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace orv {

namespace {

constexpr double kMsPorDia = 86400000.0;

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long diasDesdeEpoca(int a, int m, int d) {
    // Years start in March, so the leap day falls at their end: January and February count as
    // months of the previous year.
    a -= m <= 2;
    // Eras are 400-year blocks of 146097 days; negative years round toward the earlier era.
    const long long era = (a >= 0 ? a : a - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(a - era * 400);
    // Day of the year counted from March 1: March 1 gives (153*0+2)/5+0 = 0, January 1 gives
    // (153*10+2)/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01, so 1970-01-01 gives 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilDeDias(long long z, int& a, int& m, int& d) {
    // Inverse of diasDesdeEpoca: shift to the March-based era, then recover the year, the day of
    // the year and the month.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    a = static_cast<int>(y + (m <= 2));
}

// Days between 1899-12-30 and 1970-01-01.
constexpr long long kDelta = 25569;

} // namespace

bool dataValida(int a, int m, int d) {
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (a < 1 || a > 9999 || m < 1 || m > 12 || d < 1) return false;
    // Divisible by 4, except centuries not divisible by 400: 1900 is not a leap year, 2000 is.
    bool bissexto = (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
    return d <= dias[m - 1] + (m == 2 && bissexto ? 1 : 0);
}

TDateTime codificarData(int a, int m, int d) {
    if (!dataValida(a, m, d)) {
        throw std::invalid_argument("Data inválida: " + inteiroComZeros(a, 4) + "-" +
                                    inteiroComZeros(m, 2) + "-" + inteiroComZeros(d, 2));
    }
    return static_cast<double>(diasDesdeEpoca(a, m, d) + kDelta);
}

TDateTime codificarHora(int h, int mi, int s, int ms) {
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) {
        throw std::invalid_argument("Hora inválida: " + inteiroComZeros(h, 2) + ":" +
                                    inteiroComZeros(mi, 2) + ":" + inteiroComZeros(s, 2));
    }
    // 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    return ((h * 3600.0 + mi * 60.0 + s) * 1000.0 + ms) / kMsPorDia;
}

TDateTime codificarDataHora(int a, int m, int d, int h, int mi, int s, int ms) {
    return codificarData(a, m, d) + codificarHora(h, mi, s, ms);
}

TDateTime codificarDataHora(const PartesData& p) {
    return codificarDataHora(p.ano, p.mes, p.dia, p.hora, p.minuto, p.segundo, p.milissegundo);
}

PartesData decodificarDataHora(TDateTime dt) {
    PartesData p;
    // Work in whole milliseconds so that 0.999999 of a day rounds into the right second.
    long long ms = std::llround(dt * kMsPorDia);
    // Division truncates toward zero, so a negative value keeps its date nearer 1899-12-30: -1.25
    // gives day -1 (1899-12-29) and 06:00.
    long long dias = ms / 86400000LL;
    long long resto = ms % 86400000LL;
    if (resto < 0) { // negative values: the time part counts away from the date, as the platform does
        resto = -resto;
    }
    civilDeDias(dias - kDelta, p.ano, p.mes, p.dia);
    p.hora = static_cast<int>(resto / 3600000);
    p.minuto = static_cast<int>(resto / 60000 % 60);
    p.segundo = static_cast<int>(resto / 1000 % 60);
    p.milissegundo = static_cast<int>(resto % 1000);
    return p;
}

TDateTime somenteData(TDateTime dt) { return std::trunc(dt); }
// The fraction of the day, positive also for negative values: -1.25 gives 0.25.
TDateTime somenteHora(TDateTime dt) { return std::fabs(dt - std::trunc(dt)); }

int segundoDoDia(TDateTime dt) {
    PartesData p = decodificarDataHora(dt);
    return p.hora * 3600 + p.minuto * 60 + p.segundo;
}

TDateTime agora() {
    using namespace std::chrono;
    auto t = system_clock::now();
    std::time_t tt = system_clock::to_time_t(t);
    std::tm local{};
    plataforma::horaLocal(tt, local);
    int ms = static_cast<int>(duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000);
    return codificarDataHora(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, ms);
}

TDateTime hoje() { return somenteData(agora()); }

TDateTime deUnix(double segundos) { return segundos / 86400.0 + static_cast<double>(kDelta); }
double paraUnix(TDateTime dt) { return (dt - static_cast<double>(kDelta)) * 86400.0; }

std::string formatarDataHora(std::string_view padrao, TDateTime dt) {
    const PartesData p = decodificarDataHora(dt);
    std::string r;
    auto num = [&r](int v, int largura) { r += inteiroComZeros(v, largura); };
    // Pattern letters match in either case; only ASCII letters are lowered, other bytes pass
    // unchanged.
    auto low = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    bool ultimoFoiHora = false;
    std::size_t i = 0;
    while (i < padrao.size()) {
        char c = low(padrao[i]);
        std::size_t n = 1;
        while (i + n < padrao.size() && low(padrao[i + n]) == c) ++n;
        switch (c) {
        case 'd':
            num(p.dia, n >= 2 ? 2 : 1);
            ultimoFoiHora = false;
            break;
        case 'm':
            // Separators leave the flag set, so in "hh:mm" the m run prints minutes; elsewhere it
            // prints the month.
            if (ultimoFoiHora) num(p.minuto, n >= 2 ? 2 : 1);
            else num(p.mes, n >= 2 ? 2 : 1);
            ultimoFoiHora = false;
            break;
        case 'y':
            // One or two y give the two-digit year (2024 gives 24), three or more the four-digit
            // one.
            if (n <= 2) num(p.ano % 100, 2);
            else num(p.ano, 4);
            ultimoFoiHora = false;
            break;
        case 'h':
            num(p.hora, n >= 2 ? 2 : 1);
            ultimoFoiHora = true;
            break;
        case 'n':
            num(p.minuto, n >= 2 ? 2 : 1);
            ultimoFoiHora = false;
            break;
        case 's':
            num(p.segundo, n >= 2 ? 2 : 1);
            break;
        case 'z':
            // "zzz" or longer gives three digits; fewer z print the milliseconds unpadded.
            num(p.milissegundo, n >= 3 ? 3 : 1);
            break;
        case '"':
        case '\'': {
            // Quoted text is copied literally; an unclosed quote copies the rest of the pattern.
            std::size_t fim = padrao.find(padrao[i], i + 1);
            if (fim == std::string_view::npos) fim = padrao.size();
            r.append(padrao.substr(i + 1, fim - i - 1));
            i = fim + 1;
            continue;
        }
        default:
            r.append(padrao.substr(i, n));
            break;
        }
        i += n;
    }
    return r;
}

} // namespace orv
