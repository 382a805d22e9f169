/*
 * Turns the SAT status texts into health conditions for the shop. Each check reads its fields with
 * lerDataStatusSAT or lerTamanhoMemoria, compares them with the TLimitesSaude limits and builds
 * one TCondicaoSaude holding a level, a text and an action. A field that cannot be read goes
 * through desconhecido, which yields an Ok entry flagged lDesconhecido. verificarSaude runs the
 * six checks in a fixed order, avaliarSaude keeps only the Aviso and Falha entries, and nivelSaude
 * takes the worst level. The evaluation shares no state: it uses only the status, the time passed
 * in and the limits, which lerLimitesSaude reads from the INI file.
 */
#include "fiscal/Saude.h"

#include "support/Ini.h"
#include "support/Texto.h"

#include <charconv>
#include <cmath>

namespace orv {

namespace {

// True only for a non-empty run of ASCII digits. The empty case gives false, so a blank field is
// rejected before numero is called on it.
bool digitos(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The from_chars result is ignored, so v stays 0 when nothing parses. Every caller checks digitos
// first and passes at most four digits, so the value fits in an int.
int numero(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Returns 0, the "unreadable" value every caller tests for, when dataValida rejects the day or the
// time is out of range. Negative parts cannot reach this function, because the callers accept only
// digits.
TDateTime montar(int ano, int mes, int dia, int hora, int minuto, int segundo) {
    if (!dataValida(ano, mes, dia) || hora > 23 || minuto > 59 || segundo > 59) return 0;
    return codificarDataHora(ano, mes, dia, hora, minuto, segundo);
}

std::string data(TDateTime dt) { return formatarDataHora("dd/mm/yyyy", dt); }
std::string dataHora(TDateTime dt) { return formatarDataHora("dd/mm/yyyy hh:nn", dt); }

// Uses the singular only for 1 and -1: plural(1, "dia", "dias") gives "1 dia", and plural(0, ...)
// gives "0 dias".
std::string plural(long n, std::string_view um, std::string_view varios) {
    return std::to_string(n) + " " + std::string(n == 1 || n == -1 ? um : varios);
}

TCondicaoSaude ok(std::string_view codigo, std::string texto) {
    return {std::string(codigo), TNivelSaude::Ok, std::move(texto), {}, false};
}

// An unreadable field stays at level Ok, with lDesconhecido set, so it never raises a warning by
// itself. The text quotes the raw value, as in "Relógio do SAT desconhecido (DH_ATUAL = '')".
TCondicaoSaude desconhecido(std::string_view codigo, std::string_view campo,
                            std::string_view o_que, const std::string& valor) {
    return {std::string(codigo), TNivelSaude::Ok,
            std::string(o_que) + " desconhecido (" + std::string(campo) + " = '" + valor + "')",
            {}, true};
}

TCondicaoSaude certificado(const TSATInfo& info, TDateTime dAgora, const TLimitesSaude& l) {
    const TDateTime venc = lerDataStatusSAT(info.CERT_VENCIMENTO);
    if (venc == 0)
        return desconhecido("CERTIFICADO", "CERT_VENCIMENTO", "Vencimento do certificado",
                            info.CERT_VENCIMENTO);
    // Valid through the whole day it expires on.
    const long dias = static_cast<long>(std::floor(venc)) - static_cast<long>(std::floor(dAgora));
    // The expired case ignores the limits, so setting nDiasCertificado to 0 or less silences only
    // the advance warning.
    if (dias < 0)
        return {std::string(kSaudeCertificadoVencido), TNivelSaude::Falha,
                "Certificado digital do SAT vencido em " + data(venc) + ".",
                "O SAT não emite cupons com o certificado vencido: chame com urgência o "
                "responsável técnico do SAT para instalar um certificado novo.",
                false};
    // With a limit of 30, a value of 30 days warns and a value of 31 is Ok.
    if (l.nDiasCertificado > 0 && dias <= l.nDiasCertificado)
        return {std::string(kSaudeCertificadoVencendo), TNivelSaude::Aviso,
                "Certificado digital do SAT vence " +
                    (dias == 0 ? std::string("hoje") : "em " + plural(dias, "dia", "dias")) +
                    " (" + data(venc) + ").",
                "Peça ao responsável técnico do SAT a renovação do certificado antes do "
                "vencimento; vencido, o SAT para de emitir cupons.",
                false};
    return ok("CERTIFICADO", "Certificado digital do SAT válido até " + data(venc) + ".");
}

TCondicaoSaude memoria(const TSATInfo& info, const TLimitesSaude& l) {
    const auto total = lerTamanhoMemoria(info.MT_TOTAL);
    const auto usada = lerTamanhoMemoria(info.MT_USADA);
    // When the total is missing or not positive, the report names MT_TOTAL. Otherwise the used
    // size is the unreadable one. This test also keeps the division below from dividing by zero.
    if (!total || !usada || *total <= 0)
        return desconhecido("MEMORIA", total && *total > 0 ? "MT_USADA" : "MT_TOTAL",
                            "Uso da memória do SAT",
                            total && *total > 0 ? info.MT_USADA : info.MT_TOTAL);
    // For "3,2 GB" used of "4 GB", the share is 80.0.
    const double pct = *usada * 100.0 / *total;
    // The rounded share is for display only.
    const std::string uso = std::to_string(std::lround(pct)) + "% (" +
                            trim(info.MT_USADA) + " de " + trim(info.MT_TOTAL) + ")";
    // The comparison uses the unrounded share: 79.6% is shown as "80%" but stays Ok against a
    // limit of 80.
    if (l.nMemoriaPercentual > 0 && pct >= l.nMemoriaPercentual)
        return {std::string(kSaudeMemoria), TNivelSaude::Aviso,
                "Memória do SAT ocupada em " + uso + ".",
                "O SAT só libera a memória dos cupons já transmitidos à SEFAZ: confira a "
                "conexão dele com a internet e, se a memória não baixar, chame o responsável "
                "técnico do SAT.",
                false};
    return ok("MEMORIA", "Memória do SAT ocupada em " + uso + ".");
}

TCondicaoSaude comunicacao(const TSATInfo& info, TDateTime dAgora, const TLimitesSaude& l) {
    const TDateTime ultima = lerDataStatusSAT(info.DH_ULTIMA);
    if (ultima == 0)
        return desconhecido("COMUNICACAO", "DH_ULTIMA", "Último contato do SAT com a SEFAZ",
                            info.DH_ULTIMA);
    // Counts whole 24-hour periods since the contact, unlike the calendar days of certificado. A
    // contact 2.99 days ago counts as 2, which is Ok with a limit of 3. A contact stamped in the
    // future gives a negative count, which is always below a positive limit.
    const long dias = static_cast<long>(std::floor(dAgora - ultima));
    if (l.nDiasComunicacao > 0 && dias >= l.nDiasComunicacao)
        return {std::string(kSaudeComunicacao), TNivelSaude::Aviso,
                "O SAT não se comunica com a SEFAZ há " + plural(dias, "dia", "dias") +
                    " (último contato em " + dataHora(ultima) + ").",
                "Confira o cabo de rede e a internet do SAT; sem comunicação por muitos dias o "
                "SAT se bloqueia e para de emitir cupons.",
                false};
    return ok("COMUNICACAO", "Último contato do SAT com a SEFAZ em " + dataHora(ultima) + ".");
}

bool chaveVazia(std::string_view chave) {
    chave = aparar(chave);
    // A key that is blank or made only of '0' characters counts as absent.
    return chave.empty() || chave.find_first_not_of('0') == std::string_view::npos;
}

TCondicaoSaude pendentes(const TSATInfo& info, TDateTime dAgora, const TLimitesSaude& l) {
    // The queue is empty only when both ends of the key list are absent.
    if (chaveVazia(info.LISTA_INICIAL) && chaveVazia(info.LISTA_FINAL))
        return ok("PENDENTES", "Nenhum cupom aguardando transmissão à SEFAZ.");
    // Right after a sale a coupon waits a few minutes: only a wait longer than the limit since
    // the last contact counts (an unknown contact cannot say the wait is short).
    const TDateTime ultima = lerDataStatusSAT(info.DH_ULTIMA);
    // An unknown contact becomes 1e9 hours, which is at least any int limit, so the pending
    // coupons warn. With a limit of 24, a contact 30 hours old warns and one 2 hours old is Ok.
    const double horas = ultima == 0 ? 1e9 : (dAgora - ultima) * 24;
    if (horas < l.nHorasPendentes)
        return ok("PENDENTES", "Cupons recentes na fila de transmissão à SEFAZ, dentro do "
                               "prazo (último contato em " +
                                   dataHora(ultima) + ").");
    return {std::string(kSaudePendentes), TNivelSaude::Aviso,
            "Há cupons no SAT aguardando transmissão à SEFAZ" +
                (ultima == 0 ? std::string(".")
                             : "; último contato em " + dataHora(ultima) + "."),
            "Confira o cabo de rede e a internet do SAT; os cupons são transmitidos assim que "
            "ele volta a se comunicar com a SEFAZ.",
            false};
}

TCondicaoSaude relogio(const TSATInfo& info, TDateTime dAgora, const TLimitesSaude& l) {
    const TDateTime dh = lerDataStatusSAT(info.DH_ATUAL);
    if (dh == 0) return desconhecido("RELOGIO", "DH_ATUAL", "Relógio do SAT", info.DH_ATUAL);
    // The absolute difference ignores which clock is ahead. A gap of 3 minutes 40 seconds rounds
    // to 4, which is Ok with a limit of 5.
    const long minutos = std::lround(std::fabs(dh - dAgora) * 24 * 60);
    if (l.nMinutosRelogio > 0 && minutos >= l.nMinutosRelogio)
        return {std::string(kSaudeRelogio), TNivelSaude::Aviso,
                "O relógio do SAT (" + formatarDataHora("dd/mm/yyyy hh:nn:ss", dh) +
                    ") difere " + plural(minutos, "minuto", "minutos") +
                    " do relógio deste computador.",
                "Acerte a data, a hora e o fuso horário deste computador; se estiverem certos, "
                "o SAT acerta o seu relógio ao se comunicar com a SEFAZ: confira a internet "
                "dele.",
                false};
    return ok("RELOGIO", "Relógio do SAT de acordo com o deste computador.");
}

TCondicaoSaude bloqueio(const TSATInfo& info) {
    std::string estado = maiusculas(trim(info.ESTADO_OPERACAO));
    // The device's numbering, when the text was not converted.
    static constexpr std::string_view kEstados[] = {"DESBLOQUEADO", "BLOQUEIO_SEFAZ",
                                                   "BLOQUEIO_CONTRIBUINTE", "BLOQUEIO_AUTONOMO",
                                                   "BLOQUEIO_DESATIVACAO"};
    // The size test keeps numero small, and the `< 5` test keeps the index inside kEstados, so "1"
    // maps to BLOQUEIO_SEFAZ. Values such as "5" or "12" stay as text.
    if (digitos(estado) && estado.size() <= 2 && numero(estado) < 5)
        estado = std::string(kEstados[numero(estado)]);
    if (estado.empty())
        return desconhecido("BLOQUEIO", "ESTADO_OPERACAO", "Estado de operação do SAT",
                            info.ESTADO_OPERACAO);
    // Any non-empty state other than DESBLOQUEADO ends as Falha, including unrecognised text,
    // which gets the generic action.
    if (estado == kEstados[0]) return ok("BLOQUEIO", "SAT desbloqueado.");
    std::string acao;
    if (estado == kEstados[1])
        acao = "O SAT foi bloqueado pela SEFAZ: o responsável pela loja (ou o contador) deve "
               "consultar a situação do equipamento no portal do SAT da SEFAZ.";
    else if (estado == kEstados[2])
        acao = "O SAT foi bloqueado pelo próprio estabelecimento: desbloqueie-o pelo programa "
               "de ativação do SAT.";
    else if (estado == kEstados[3])
        acao = "O SAT se bloqueou sozinho (em geral, por muito tempo sem se comunicar com a "
               "SEFAZ): restabeleça a conexão dele com a internet e aguarde o desbloqueio.";
    else if (estado == kEstados[4])
        acao = "O SAT está em processo de desativação e não emite mais cupons: chame o "
               "responsável técnico do SAT.";
    else
        acao = "Chame o responsável técnico do SAT.";
    // The message quotes the raw trimmed field, not the mapped name.
    return {std::string(kSaudeBloqueio), TNivelSaude::Falha,
            "SAT bloqueado (" + trim(info.ESTADO_OPERACAO) + ").", acao, false};
}

} // namespace

TDateTime lerDataStatusSAT(std::string_view texto) {
    const std::string_view t = aparar(texto);
    // Both compact forms must be all digits. The lambda returns 0 for offsets past the end, so the
    // 8-character form gives 00:00:00. A slashed "dd/mm/aa" is also 8 characters long, fails
    // digitos, and gives 0.
    if (t.size() == 14 || t.size() == 8) {
        if (!digitos(t)) return 0;
        auto p = [&](std::size_t i, std::size_t n) { return i < t.size() ? numero(t.substr(i, n)) : 0; };
        return montar(p(0, 4), p(4, 2), p(6, 2), p(8, 2), p(10, 2), p(12, 2));
    }
    // dd/mm/aaaa[ hh:nn[:ss]]
    if (t.size() < 10 || t[2] != '/' || t[5] != '/') return 0;
    const std::string_view d = t.substr(0, 2), m = t.substr(3, 2), a = t.substr(6, 4);
    if (!digitos(d) || !digitos(m) || !digitos(a)) return 0;
    int h = 0, n = 0, s = 0;
    // Trimming allows any number of blanks between the date and the time.
    std::string_view resto = aparar(t.substr(10));
    if (!resto.empty()) {
        // Only "hh:nn" or "hh:nn:ss" is accepted. The short form takes "00" for the seconds.
        if (!(resto.size() == 5 || resto.size() == 8) || resto[2] != ':' ||
            (resto.size() == 8 && resto[5] != ':'))
            return 0;
        const std::string_view hh = resto.substr(0, 2), nn = resto.substr(3, 2),
                               ss = resto.size() == 8 ? resto.substr(6, 2) : "00";
        if (!digitos(hh) || !digitos(nn) || !digitos(ss)) return 0;
        h = numero(hh), n = numero(nn), s = numero(ss);
    }
    return montar(numero(a), numero(m), numero(d), h, n, s);
}

std::optional<double> lerTamanhoMemoria(std::string_view texto) {
    std::string t = trim(texto);
    std::size_t fim = 0;
    // Takes the leading run of digits, points and commas, and leaves the rest as the unit.
    while (fim < t.size() && ((t[fim] >= '0' && t[fim] <= '9') || t[fim] == '.' || t[fim] == ','))
        ++fim;
    // Commas become points, and from_chars must then consume all of the text. "3,5" therefore
    // reads as 3.5, but "1.024,5" becomes "1.024.5" and is rejected.
    std::string num = substituirTudo(std::string_view(t).substr(0, fim), ",", ".");
    double v = 0;
    auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
    if (num.empty() || ec != std::errc() || p != num.data() + num.size() || v < 0)
        return std::nullopt;
    // The unit is trimmed and uppercased, so "3,5 gb" gives 3.5 × 1073741824 bytes. A unit missing
    // from the table makes the whole text unreadable.
    const std::string unidade = maiusculas(trim(std::string_view(t).substr(fim)));
    static constexpr std::pair<std::string_view, double> kUnidades[] = {
        {"", 1},          {"B", 1},
        {"BYTES", 1},     {"KB", 1024.0},
        {"MB", 1048576.0}, {"GB", 1073741824.0},
        {"TB", 1099511627776.0}};
    for (const auto& [nome, fator] : kUnidades)
        if (unidade == nome) return v * fator;
    return std::nullopt;
}

TLimitesSaude lerLimitesSaude(const std::string& cArquivoOrvaneIni) {
    const TIniFile ini(cArquivoOrvaneIni);
    TLimitesSaude l;
    // Each read passes the field's current value as the default, so the struct's initialisers are
    // the only defaults.
    l.nDiasCertificado = ini.ReadInteger("Alertas", "CertificadoDias", l.nDiasCertificado);
    l.nMemoriaPercentual = ini.ReadInteger("Alertas", "MemoriaPercentual", l.nMemoriaPercentual);
    l.nDiasComunicacao = ini.ReadInteger("Alertas", "ComunicacaoDias", l.nDiasComunicacao);
    l.nHorasPendentes = ini.ReadInteger("Alertas", "PendentesHoras", l.nHorasPendentes);
    l.nMinutosRelogio = ini.ReadInteger("Alertas", "RelogioMinutos", l.nMinutosRelogio);
    return l;
}

std::vector<TCondicaoSaude> verificarSaude(const TSATInfo& info, TDateTime dAgora,
                                           const TLimitesSaude& limites) {
    // A braced list evaluates its elements left to right, which fixes the order of the report.
    return {certificado(info, dAgora, limites), memoria(info, limites),
            comunicacao(info, dAgora, limites), pendentes(info, dAgora, limites),
            relogio(info, dAgora, limites),     bloqueio(info)};
}

std::vector<TCondicaoSaude> avaliarSaude(const TSATInfo& info, TDateTime dAgora,
                                         const TLimitesSaude& limites) {
    std::vector<TCondicaoSaude> r;
    // The loop runs over the temporary returned by verificarSaude, whose lifetime covers the loop.
    // Moving each entry out is therefore allowed. Unknown fields are Ok entries and are dropped
    // here.
    for (TCondicaoSaude& c : verificarSaude(info, dAgora, limites))
        if (c.nivel != TNivelSaude::Ok) r.push_back(std::move(c));
    return r;
}

TNivelSaude nivelSaude(const std::vector<TCondicaoSaude>& condicoes) {
    TNivelSaude n = TNivelSaude::Ok;
    for (const TCondicaoSaude& c : condicoes)
        if (static_cast<int>(c.nivel) > static_cast<int>(n)) n = c.nivel;
    return n;
}

std::string_view textoNivelSaude(TNivelSaude nivel) {
    switch (nivel) {
    case TNivelSaude::Aviso: return "aviso";
    case TNivelSaude::Falha: return "falha";
    case TNivelSaude::Ok: break;
    }
    // A value that matches no case also reaches this line and reads "ok".
    return "ok";
}

} // namespace orv
