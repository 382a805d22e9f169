#pragma once
// The values of the current queue row that the fiscal blocks need, read once through the queue
// query's aliases and passed down as plain values, so that the import, the order updates and
// the error-log queue can run without a positioned query.

#include <cstdint>
#include <string>

namespace orv {

class TOrvane_DataModule;

struct TDadosFila {
    std::int64_t SR_RECNO = 0;
    std::string CFITIPFIS;      // document type ("SAT")
    std::string CFISERFIS;      // SAT serial of the row (CFINSENFC)
    std::string CFIORIFIS;      // origin: "PED", "FCO", "LOT" or another POS table code
    std::int64_t CFIOPEFIS = 0; // operation number
    std::int64_t CFINLJFIS = 0; // shop number
    std::int64_t CFIECFFIS = 0; // emitter number
    std::int64_t CFIDOCFIS = 0; // coupon number (CFINCFNFC); 0 for a sale not yet emitted
    std::string CFIENVFIS;      // "S" once sending was registered
    std::string CFICMDFIS;      // the operation's INI text
    std::string CFIXMLFIS;      // the stored coupon XML (cancellations)
};

// The current row of the data module's queue query (qryProcessa) through campoFIS; a column the
// query lacks reads as empty or 0.
TDadosFila lerDadosFila(TOrvane_DataModule& dm);

// "PED-1001 (fila 42)": the operation as the log names it, with its row.
std::string nomeOperacao(const TDadosFila& f);

} // namespace orv
