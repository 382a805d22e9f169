#pragma once
// The sale INI import: Vendara describes each sale as an INI text; the import reads it into the
// CF-e document and collects, per item, the fiscal record that is stored in ZVICFCFI once the
// coupon is authorised. Everything one sale accumulates (item records, item counter, sums) lives
// in a TCargaVenda that the pipeline owns for that sale; nothing is kept in globals.
//
// "N" values are written with a comma as the decimal separator (12,50). They are parsed with that
// separator whatever the process locale is, and a value that is no number reads as the default.

#include "db/Variante.h"
#include "fiscal/Ambiente.h"
#include "fiscal/DadosFila.h"
#include "support/Valor.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TCFe;
class TIniFile;
class TOrvSAT;

// Typed INI read. cTipo: "C" trimmed text, "I" integer, "N" double (comma decimal), "D" date,
// "DT" date and time (TDateTime as double; dd/mm/yyyy [hh:mm[:ss]]). A missing key or a value
// that does not parse gives vPadrao (converted to the type); any error while reading gives ""
// for "C" and 0 for the other letters. nIndice >= 1 reads the key "%.3d_" + cChave (001_vPag,
// 1000_Prod_cProd); 0 reads cChave itself.
TVariante lerValorIni(const TIniFile& oIni, std::string_view cSecao, std::string_view cChave,
                      std::string_view cTipo, const TVariante& vPadrao, int nIndice = 0);

// A decimal with a comma as separator ("24,90", "-1,5", "18", "1,5E2"), locale-independent; a
// dot, blanks inside or any other text is no number (false).
bool lerDecimalVirgula(std::string_view cTexto, double& valor);

// The amount type from a double read: times 10000, rounded to the nearest with ties to even.
Currency moedaDe(double valor);

// The fiscal data of one sold item, in the column order of ZVICFCFI.
struct TICF {
    std::string CFITIPICF = "SAT";
    std::string CFINSEICF;      // SAT serial of the queue row
    std::int64_t CFINCFICF = 0; // coupon number, set after authorisation
    std::int64_t CFIECFICF = 0; // emitter number
    std::string CFIORIICF;      // origin
    std::int64_t CFIOPEICF = 0; // operation number
    std::int64_t CFINLJICF = 0; // shop number
    std::string CFIPROICF;      // POS product code
    std::string CFICPRICF;      // product code sent to the SAT (not stored)
    std::string CFICORICF;      // colour
    std::string CFIDESICF;      // description
    std::string CFIEMBICF;      // unit
    double CFIPRCICF = 0;       // unit price
    double CFIQTDICF = 0;       // quantity
    std::string CFITRIICF;      // POS tax group
    std::string CFICSOICF;      // orig + CSOSN under Simples Nacional, else empty
    double CFIICMICF = 0;       // ICMS rate (percent)
    double CFIBICICF = 0;       // price x quantity
    double CFIVICICF = 0;       // CFIBICICF x CFIICMICF / 100
    std::string CFINOPICF;      // CFOP
    std::string CFISPIICF;      // PIS CST
    double CFIAPIICF = 0;       // PIS rate (percent)
    double CFIBPIICF = 0;       // PIS base
    double CFIVPIICF = 0;       // PIS value
    std::string CFISCOICF;      // COFINS CST
    double CFIACOICF = 0;       // COFINS rate (percent)
    double CFIBCOICF = 0;       // COFINS base
    double CFIVCOICF = 0;       // COFINS value
    double CFIRDSICF = 0;       // apportioned discount
    double CFIRACICF = 0;       // apportioned surcharge (freight + other + insurance)
    std::string CFINCMICF;      // NCM
};

// What one sale's import accumulates. satAbreVenda clears it (limpar); satCarregaVenda empties
// listaICF itself and adds to the counter and the sums.
struct TCargaVenda {
    std::vector<TICF> listaICF;
    int contadorItens = 0; // last nItem given
    Currency somaRatDesc;  // sum of the items' vRatDesc
    Currency somaRatAcr;   // sum of the items' vRatAcr
    Currency somaTributos; // sum of the items' vItem12741
    int numeroCaixa = 1;   // Identificacao / NumeroCaixa as read

    void limpar() { *this = TCargaVenda{}; }
};

// The whole import of the sale file cArquivoIni into oCFe: buyer, delivery address, items,
// subtotal discount or surcharge, payments, additional information. The queue-row values fill
// the TICF records; config.CFIDCPCTR decides EhCombustivel. Returns false with the message of the
// error that stopped it (the document is left as far as it got). Missing keys and unparsable
// numbers never fail; an item or payment count above 9999 does, before any line is read.
bool satCarregaVenda(const std::string& cArquivoIni, const TDadosFila& fila,
                     const TVDConfig& config, TCFe& oCFe, TCargaVenda& venda, std::string& cError);
// As above on the component's document, also setting Config.ide_numeroCaixa.
bool satCarregaVenda(const std::string& cArquivoIni, const TDadosFila& fila,
                     const TVDConfig& config, TOrvSAT& oSAT, TCargaVenda& venda,
                     std::string& cError);

// The steps, in the order satCarregaVenda runs them. They raise on a model error.
void carregarDestinatario(const TIniFile& oIni, TCFe& oCFe);
void carregarEntrega(const TIniFile& oIni, TCFe& oCFe);
void carregarItens(const TIniFile& oIni, const TDadosFila& fila, const TVDConfig& config,
                   TCFe& oCFe, TCargaVenda& venda);
void carregarTotais(TCFe& oCFe, const TCargaVenda& venda);
void carregarPagamentos(const TIniFile& oIni, TCFe& oCFe);
void carregarInformacoes(const TIniFile& oIni, TCFe& oCFe);

} // namespace orv
