#pragma once
// Watches the SAT's health across the run: every status the device answers (before each sale
// and cancellation, and at activation) is evaluated, and only changes are told. A condition
// that starts gets one log line, one that ends gets another; the maker gets one report per
// condition per day through the error-log queue (the days already reported are kept in
// Saude.ini in the program folder, so a restart does not report them again); whoever shows the
// health is called back when the conditions change.
//
// Main thread only, as the pipelines that feed it.

#include "fiscal/Ambiente.h"
#include "fiscal/Saude.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orv {

class TMonitorSaude {
public:
    // `cPastaBase`: the program folder with its trailing delimiter (Orvane.ini, Saude.ini).
    explicit TMonitorSaude(std::string cPastaBase);

    // Reads the limits of Orvane.ini [Alertas] again (at activation).
    void recarregarLimites();
    const TLimitesSaude& limites() const { return fLimites; }

    // One status the device answered, at this machine's time `dAgora`. Never throws: a log or
    // database failure is logged and the report is tried again at the next status.
    void observar(TAmbiente& amb, const TSATInfo& info, TDateTime dAgora);

    // The conditions that hold now (empty before the first status, or when all is well).
    const std::vector<TCondicaoSaude>& condicoes() const { return fCondicoes; }
    TNivelSaude nivel() const { return nivelSaude(fCondicoes); }
    // A status was evaluated in this run.
    bool avaliado() const { return fAvaliado; }

    // Called after the conditions (or their texts) changed.
    std::function<void()> aoMudar;

    // The file of the days reported.
    std::string arquivoRelatados() const { return fPastaBase + "Saude.ini"; }

private:
    void relatar(TAmbiente& amb, const TSATInfo& info, const TCondicaoSaude& c,
                 const std::string& cDia);

    std::string fPastaBase;
    TLimitesSaude fLimites;
    std::vector<TCondicaoSaude> fCondicoes;
    std::map<std::string, std::string> fRelatados; // code -> day reported ("yyyy-mm-dd")
    bool fRelatadosLidos = false;
    bool fAvaliado = false;
};

// The hook of the pipelines: evaluates the status the SAT component holds now, when the shell
// watches the health (amb.estado.saude). Never throws.
void observarSaude(TAmbiente& amb);

// "Saúde do SAT - aviso: texto O que fazer: ação" and the like, as logged and reported.
std::string textoCondicaoSaude(const TCondicaoSaude& c);

} // namespace orv
