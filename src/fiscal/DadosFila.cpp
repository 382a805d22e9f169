/*
 * Copies the row the data module's queue query is on into a TDadosFila of plain values, and
 * nomeOperacao formats such a row for the log.
 */
#include "fiscal/DadosFila.h"

#include "db/DataModule.h"

namespace orv {

TDadosFila lerDadosFila(TOrvane_DataModule& dm) {
    TDadosFila f;
    // Each column is fetched by its short alias through campoFIS, and a missing one yields "" or 0
    // instead of an error.
    auto texto = [&](std::string_view nome) {
        auto campo = dm.campoFIS(nome);
        return campo ? campo->AsString() : std::string();
    };
    auto inteiro = [&](std::string_view nome) -> std::int64_t {
        auto campo = dm.campoFIS(nome);
        return campo ? campo->AsInteger() : 0;
    };
    f.SR_RECNO = inteiro("SR_RECNO");
    f.CFITIPFIS = texto("TIP");
    f.CFISERFIS = texto("SER");
    f.CFIORIFIS = texto("ORI");
    f.CFIOPEFIS = inteiro("OPE");
    f.CFINLJFIS = inteiro("NLJ");
    f.CFIECFFIS = inteiro("ECF");
    f.CFIDOCFIS = inteiro("DOC");
    f.CFIENVFIS = texto("ENV");
    f.CFICMDFIS = texto("CMD");
    f.CFIXMLFIS = texto("XML");
    return f;
}

std::string nomeOperacao(const TDadosFila& f) {
    return f.CFIORIFIS + "-" + std::to_string(f.CFIOPEFIS) + " (fila " +
           std::to_string(f.SR_RECNO) + ")";
}

} // namespace orv
