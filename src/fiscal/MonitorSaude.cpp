/*
 * Implements the health monitor. Each status is evaluated against the limits read from Orvane.ini
 * and compared by code with the previous conditions, and the conditions that began or ended are
 * logged. Every condition still holding is reported once per day by inserting an error-log row,
 * and the day is recorded in memory and in Saude.ini. A condition is identified by its code, so a
 * changed text under the same code triggers aoMudar but no new log line.
 */
#include "fiscal/MonitorSaude.h"

#include "db/DataModule.h"
#include "fiscal/LogErro.h"
#include "fiscal/StatusSAT.h"
#include "sat/OrvSAT.h"
#include "support/Ini.h"
#include "support/Log.h"
#include "support/Texto.h"

#include <charconv>
#include <exception>

namespace orv {

namespace {

// Matches by code alone; the first match wins.
const TCondicaoSaude* achar(const std::vector<TCondicaoSaude>& cs, const std::string& codigo) {
    for (const TCondicaoSaude& c : cs)
        if (c.cCodigo == codigo) return &c;
    return nullptr;
}

// Order counts: the same conditions in another order are a change, as is a changed level or text.
bool iguais(const std::vector<TCondicaoSaude>& a, const std::vector<TCondicaoSaude>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].cCodigo != b[i].cCodigo || a[i].nivel != b[i].nivel || a[i].cTexto != b[i].cTexto)
            return false;
    return true;
}

// A text that is no number leaves 0, because from_chars does not write on failure; "12abc" gives
// 12, since only the leading digits are read.
std::int64_t inteiro(std::string_view texto) {
    texto = aparar(texto);
    std::int64_t v = 0;
    std::from_chars(texto.data(), texto.data() + texto.size(), v);
    return v;
}

} // namespace

std::string textoCondicaoSaude(const TCondicaoSaude& c) {
    std::string t = "Saúde do SAT - " + std::string(textoNivelSaude(c.nivel)) + ": " + c.cTexto;
    if (!c.cAcao.empty()) t += " O que fazer: " + c.cAcao;
    return t;
}

TMonitorSaude::TMonitorSaude(std::string cPastaBase) : fPastaBase(std::move(cPastaBase)) {
    recarregarLimites();
}

void TMonitorSaude::recarregarLimites() { fLimites = lerLimitesSaude(fPastaBase + "Orvane.ini"); }

void TMonitorSaude::observar(TAmbiente& amb, const TSATInfo& info, TDateTime dAgora) {
    try {
        // The previous set is kept to find which conditions began and which ended with this
        // status.
        std::vector<TCondicaoSaude> antigas = fCondicoes;
        fCondicoes = avaliarSaude(info, dAgora, fLimites);
        const bool primeira = !fAvaliado;
        fAvaliado = true;
        // Copies: the log lets other events run, and they may see a newer status.
        const std::vector<TCondicaoSaude> atuais = fCondicoes;
        // The first evaluation always counts as a change, so the display gets its first state even
        // when all is well.
        const bool mudou = primeira || !iguais(antigas, atuais);

        for (const TCondicaoSaude& c : atuais)
            if (!achar(antigas, c.cCodigo))
                amb.log.satlog(textoCondicaoSaude(c), c.nivel == TNivelSaude::Falha ? clRed : clBlue);
        for (const TCondicaoSaude& c : antigas)
            if (!achar(atuais, c.cCodigo))
                amb.log.satlog("Saúde do SAT - normalizado: " + c.cTexto, clGreen);

        // The reported days are read once, on the first status, and from then on kept in
        // fRelatados, which relatar updates together with the file.
        if (!fRelatadosLidos) {
            const TIniFile ini(arquivoRelatados());
            for (const std::string& codigo : ini.ReadSection("Relatados"))
                fRelatados[codigo] = ini.ReadString("Relatados", codigo);
            fRelatadosLidos = true;
        }
        const std::string dia = formatarDataHora("yyyy-mm-dd", dAgora);
        // operator[] leaves an empty entry for a code never reported, which never equals the day,
        // so it is reported. A failed insert keeps the old day, so the next status tries again.
        for (const TCondicaoSaude& c : atuais)
            if (fRelatados[c.cCodigo] != dia) relatar(amb, info, c, dia);

        // aoMudar runs last, after the logs and reports, so it sees the new fCondicoes.
        if (mudou && aoMudar) aoMudar();
    } catch (const std::exception& e) {
        // The health is advice: it must never stop a sale.
        try {
            amb.log.satlog(std::string("Erro: saúde do SAT não avaliada: ") + e.what(), clRed);
        } catch (...) {
        }
    } catch (...) {
    }
}

void TMonitorSaude::relatar(TAmbiente& amb, const TSATInfo& info, const TCondicaoSaude& c,
                            const std::string& cDia) {
    // Only type, serial, origin 'SAUDE' and shop are set; the coupon and operation stay 0, which
    // sqlLogErro writes as integers.
    TDadosFila fila;
    fila.CFITIPFIS = "SAT";
    fila.CFISERFIS = trim(info.NSERIE);
    fila.CFIORIFIS = "SAUDE";
    fila.CFINLJFIS = inteiro(amb.estado.config.CFINLJCTR);
    const std::string texto = "[" + c.cCodigo + "] " + textoCondicaoSaude(c);
    std::string cError;
    if (!amb.dm.fisSqlUpdate(sqlLogErro(fila, texto), cError)) {
        amb.log.satlog("Erro: alerta de saúde do SAT não registrado para o suporte: " + cError,
                       clRed);
        return;
    }
    // The day is stored only after the insert succeeded, first in memory and then in the file.
    fRelatados[c.cCodigo] = cDia;
    TIniFile ini(arquivoRelatados());
    ini.WriteString("Relatados", c.cCodigo, cDia);
}

void observarSaude(TAmbiente& amb) {
    // Without a monitor in the state, the hook does nothing.
    if (!amb.estado.saude) return;
    try {
        amb.estado.saude->observar(amb, lerStatusSAT(amb.sat), amb.log.agora());
    } catch (...) {
        // observar never throws; reading the status texts cannot either, but a sale must not
        // depend on it.
    }
}

} // namespace orv
