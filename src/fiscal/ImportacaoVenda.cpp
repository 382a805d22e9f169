/*
 * Turns the sale INI file into the SAT component's CFe and into the item rows stored with the
 * coupon. satCarregaVenda reads the till number, recipient, delivery address, items, totals,
 * payments and additional text, in that order. carregarItens builds one CFe line and one TICF row
 * per item and adds its discount, surcharge and tax amounts to the TCargaVenda sums.
 * carregarTotais must come after it, because it turns those sums into the subtotal adjustment.
 * lerValorIni is the single typed reader: a bad or missing value falls back to the default, and
 * anything thrown while loading becomes false with the message.
 */
#include "fiscal/ImportacaoVenda.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "cfe/CFe.h"
#include "sat/OrvSAT.h"
#include "support/DataHora.h"
#include "support/Ini.h"
#include "support/Texto.h"

namespace orv {

namespace {

constexpr std::string_view kSimplesNacional = "crtSimplesNacional";

// An index below 1 leaves the key as it is; otherwise the index is zero-padded to three digits, so
// ("tPag", 7) gives "007_tPag" and 1234 gives "1234_tPag".
std::string chaveIndexada(std::string_view chave, int indice) {
    if (indice < 1) return std::string(chave);
    std::string numero = std::to_string(indice);
    if (numero.size() < 3) numero.insert(0, 3 - numero.size(), '0');
    return numero + "_" + std::string(chave);
}

// A double is rounded to the nearest integer by nearbyint, and a Currency's raw value is divided
// by 10000 with truncation; any other alternative gives 0.
std::int64_t inteiroDe(const TVariante& v) {
    if (auto i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto d = std::get_if<double>(&v)) return static_cast<std::int64_t>(std::nearbyint(*d));
    if (auto c = std::get_if<Currency>(&v)) return c->raw() / 10000;
    return 0;
}

double doubleDe(const TVariante& v) {
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto c = std::get_if<Currency>(&v)) return c->paraDouble();
    return 0;
}

// Anything that is not a string reads as empty text.
std::string textoDe(const TVariante& v) {
    if (auto s = std::get_if<std::string>(&v)) return *s;
    return {};
}

// dd/mm/yyyy, optionally followed by hh:mm or hh:mm:ss; the time alone for "DT" too.
bool lerDataHoraIni(std::string_view texto, TDateTime& dt) {
    auto numero = [](std::string_view s, int& n) {
        if (s.empty()) return false;
        auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        return ec == std::errc{} && fim == s.data() + s.size();
    };
    // A space separates the date from the time. Text with no space but a colon is a time alone.
    // Otherwise the whole text is a date, e.g. "5/3/2024 9:07" gives 5 March 2024 at 09:07:00.
    std::string t = trim(texto);
    std::string_view s(t);
    std::string_view parteData = s, parteHora;
    if (auto espaco = s.find(' '); espaco != std::string_view::npos) {
        parteData = s.substr(0, espaco);
        parteHora = aparar(s.substr(espaco + 1));
    } else if (s.find(':') != std::string_view::npos) {
        parteData = {};
        parteHora = s;
    }
    TDateTime data = 0, hora = 0;
    if (!parteData.empty()) {
        auto b1 = parteData.find('/'), b2 = parteData.rfind('/');
        // The date needs two distinct slashes; "5/2024" fails.
        if (b1 == std::string_view::npos || b1 == b2) return false;
        int d = 0, m = 0, a = 0;
        if (!numero(parteData.substr(0, b1), d) ||
            !numero(parteData.substr(b1 + 1, b2 - b1 - 1), m) ||
            !numero(parteData.substr(b2 + 1), a) || !dataValida(a, m, d))
            return false;
        data = codificarData(a, m, d);
    }
    if (!parteHora.empty()) {
        int h = 0, mi = 0, se = 0;
        auto p1 = parteHora.find(':');
        if (p1 == std::string_view::npos) return false;
        auto resto = parteHora.substr(p1 + 1);
        auto p2 = resto.find(':');
        // When there is no second colon, the whole rest after the first colon is the minutes and
        // the seconds stay 0.
        if (!numero(parteHora.substr(0, p1), h) || !numero(resto.substr(0, p2), mi)) return false;
        if (p2 != std::string_view::npos && !numero(resto.substr(p2 + 1), se)) return false;
        if (h > 23 || mi > 59 || se > 59 || h < 0 || mi < 0 || se < 0) return false;
        hora = codificarHora(h, mi, se);
    }
    // Empty or blank text is not a date. A time alone yields only the time part, on top of a date
    // of 0.
    if (parteData.empty() && parteHora.empty()) return false;
    dt = data + hora;
    return true;
}

// The settings' text read as an integer, 0 when it is none.
int inteiroOuZero(std::string_view texto) {
    // Surrounding spaces are trimmed first, so " 3 " reads as 3; "3a" or empty text reads as 0.
    std::string t = trim(texto);
    int n = 0;
    auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    return ec == std::errc{} && fim == t.data() + t.size() ? n : 0;
}

std::string C(const TIniFile& ini, std::string_view secao, std::string_view chave, int i = 0) {
    return textoDe(lerValorIni(ini, secao, chave, "C", std::string(), i));
}
double N(const TIniFile& ini, std::string_view secao, std::string_view chave, int i = 0) {
    return doubleDe(lerValorIni(ini, secao, chave, "N", 0.0, i));
}
std::int64_t I(const TIniFile& ini, std::string_view secao, std::string_view chave,
               std::int64_t padrao) {
    return inteiroDe(lerValorIni(ini, secao, chave, "I", padrao));
}

// Any name not listed, including an empty one, becomes mpOutros; fpTroco never reaches here
// because carregarPagamentos handles it first.
TCodigoMP meioPagamento(std::string_view tPag) {
    if (tPag == "fpDinheiro") return TCodigoMP::mpDinheiro;
    if (tPag == "fpCheque") return TCodigoMP::mpCheque;
    if (tPag == "fpCartaoCredito") return TCodigoMP::mpCartaodeCredito;
    if (tPag == "fpCartaoDebito") return TCodigoMP::mpCartaodeDebito;
    if (tPag == "fpCreditoLoja") return TCodigoMP::mpCreditoLoja;
    return TCodigoMP::mpOutros;
}

} // namespace

// Only a comma is accepted as the decimal separator: any point fails, so "1.234,56" is refused and
// lerValorIni uses the default. "12,5" gives 12.5. One leading '+' is dropped before from_chars
// parses the text.
bool lerDecimalVirgula(std::string_view cTexto, double& valor) {
    std::string_view s = aparar(cTexto);
    if (s.empty() || s.find('.') != std::string_view::npos) return false;
    std::string t(s);
    if (t.front() == '+') t.erase(0, 1);
    const auto virgula = t.find(',');
    if (virgula != std::string::npos) {
        if (t.find(',', virgula + 1) != std::string::npos) return false;
        t[virgula] = '.';
    }
    // Only digits, one separator, a sign and an exponent: no "inf", "nan" or hexadecimal.
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    double v = 0;
    auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc{} || fim != t.data() + t.size() || !std::isfinite(v)) return false;
    valor = v;
    return true;
}

Currency moedaDe(double valor) {
    return Currency::deDouble(valor);
}

TVariante lerValorIni(const TIniFile& oIni, std::string_view cSecao, std::string_view cChave,
                      std::string_view cTipo, const TVariante& vPadrao, int nIndice) {
    // The reads sit inside the try, so a failing INI read ends in the typed zero below and not in
    // an exception.
    const std::string chave = chaveIndexada(cChave, nIndice);
    try {
        if (cTipo == "C") return trim(oIni.ReadString(cSecao, chave, textoDe(vPadrao)));
        if (cTipo == "I") {
            // Plain decimal text is parsed here. Anything else, including empty text, goes to
            // ReadInteger with the default narrowed to int.
            const std::string texto = trim(oIni.ReadString(cSecao, chave));
            std::int64_t n = 0;
            auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
            if (!texto.empty() && ec == std::errc{} && fim == texto.data() + texto.size()) return n;
            // Hexadecimal and the other forms the INI reader knows.
            return static_cast<std::int64_t>(
                oIni.ReadInteger(cSecao, chave, static_cast<int>(inteiroDe(vPadrao))));
        }
        if (cTipo == "N") {
            double v = 0;
            // Unreadable numeric text falls back to the default converted to double.
            if (lerDecimalVirgula(oIni.ReadString(cSecao, chave), v)) return v;
            return doubleDe(vPadrao);
        }
        // "D" keeps only the date part of what was read, and "DT" keeps date and time. On failure
        // both return the default as a double.
        if (cTipo == "D" || cTipo == "DT") {
            TDateTime dt = 0;
            if (lerDataHoraIni(oIni.ReadString(cSecao, chave), dt))
                return cTipo == "D" ? somenteData(dt) : dt;
            return doubleDe(vPadrao);
        }
    } catch (const std::exception&) {
        if (cTipo == "C") return std::string();
        if (cTipo == "I") return std::int64_t{0};
        return 0.0;
    }
    // An unknown type code gives an empty variant, which textoDe, inteiroDe and doubleDe read as
    // empty text or 0.
    return TVariante{};
}

void carregarDestinatario(const TIniFile& oIni, TCFe& oCFe) {
    const std::string documento = C(oIni, "Destinatario", "Dest_CNPJCPF");
    if (!documento.empty()) {
        oCFe.Dest.CNPJCPF = documento;
        oCFe.Dest.xNome = C(oIni, "Destinatario", "Dest_xNome");
    } else {
        // A name without a document number is not sent.
        oCFe.Dest.CNPJCPF.clear();
        oCFe.Dest.xNome.clear();
    }
}

void carregarEntrega(const TIniFile& oIni, TCFe& oCFe) {
    const std::string logradouro = C(oIni, "Destinatario", "Dest_Ender_xLgr");
    // Without a street the delivery block is left untouched, and none of its other keys are read.
    if (logradouro.empty()) return;
    TEntrega& e = oCFe.Entrega;
    e.xLgr = logradouro;
    e.nro = C(oIni, "Destinatario", "Dest_Ender_nro");
    e.xCpl = C(oIni, "Destinatario", "Dest_Ender_xCpl");
    e.xBairro = C(oIni, "Destinatario", "Dest_Ender_xBairro");
    e.xMun = C(oIni, "Destinatario", "Dest_Ender_xMun");
    e.UF = C(oIni, "Destinatario", "Dest_Ender_UF");
}

namespace {

// No sale has more item or payment lines than four-digit indexes can number (a coupon holds at
// most 500 items, and the device refuses the rest with its own reason). A count beyond that is
// refused before any line is read: the loops below would otherwise make millions of empty lines
// out of one wrong number and hang the queue.
constexpr std::int64_t kLimiteLinhas = 9999;

// The exception is caught in satCarregaVenda and becomes its error text. A count of zero or less
// simply loads no lines.
void conferirQuantidade(std::string_view cChave, std::int64_t n, std::int64_t limite) {
    if (n > limite)
        throw std::runtime_error(std::string(cChave) + " = " + std::to_string(n) +
                                 ": a venda pode ter no máximo " + std::to_string(limite) + ".");
}

} // namespace

void carregarItens(const TIniFile& oIni, const TDadosFila& fila, const TVDConfig& config,
                   TCFe& oCFe, TCargaVenda& venda) {
    // Only the exact text "crtSimplesNacional" selects the CSOSN path; any other value counts as
    // normal regime.
    const std::string regime = C(oIni, "Emitente", "Emit_CRT");
    const bool simples = regime == kSimplesNacional;
    const std::int64_t n = I(oIni, "Itens", "nProdItens", 0);
    conferirQuantidade("nProdItens", n, kLimiteLinhas);
    // Items are flagged as fuel when the settings value CFIDCPCTR reads above 2; text that is not
    // a number counts as 0.
    const bool combustivel = inteiroOuZero(config.CFIDCPCTR) > 2;
    constexpr std::string_view S = "Itens";

    for (int i = 1; i <= n; ++i) {
        TDetCollectionItem& item = oCFe.Det.New();
        // Item numbers continue from venda.contadorItens, which this function does not reset.
        item.nItem = ++venda.contadorItens;

        const std::string orig = C(oIni, S, "Prod_Imposto_ICMS_orig", i);
        const std::string cst = C(oIni, S, "Prod_Imposto_ICMS_CST", i);
        std::string csosn = C(oIni, S, "Prod_Imposto_ICMS_CSOSN", i);
        // Under Simples Nacional an empty CSOSN takes the CST text.
        if (simples && csosn.empty()) csosn = cst;

        TICF& r = venda.listaICF.emplace_back();
        r.CFINSEICF = fila.CFISERFIS;
        r.CFIECFICF = fila.CFIECFFIS;
        r.CFIORIICF = fila.CFIORIFIS;
        r.CFIOPEICF = fila.CFIOPEFIS;
        r.CFINLJICF = fila.CFINLJFIS;
        r.CFIPROICF = C(oIni, S, "Prod_cCod", i);
        r.CFICPRICF = C(oIni, S, "Prod_cProd", i);
        r.CFICORICF = C(oIni, S, "Prod_cCor", i);
        r.CFIDESICF = C(oIni, S, "Prod_xProd", i);
        r.CFIEMBICF = C(oIni, S, "Prod_uCom", i);
        r.CFIPRCICF = N(oIni, S, "Prod_vUnCom", i);
        r.CFIQTDICF = N(oIni, S, "Prod_qCom", i);
        r.CFITRIICF = C(oIni, S, "Prod_Imposto_ICMS_TRI", i);
        // The stored code is the origin followed by the CSOSN, e.g. "0" and "102" give "0102";
        // outside Simples the field is left as it was.
        if (simples) r.CFICSOICF = orig + csosn;
        r.CFIICMICF = N(oIni, S, "Prod_Imposto_ICMS_pICMS", i);
        // Base = unit price × quantity, and ICMS = base × rate / 100. For 10.00 × 3 at 18, that is
        // 30.00 and 5.40.
        r.CFIBICICF = r.CFIPRCICF * r.CFIQTDICF;
        r.CFIVICICF = r.CFIBICICF * r.CFIICMICF / 100;
        r.CFINOPICF = C(oIni, S, "Prod_CFOP", i);
        r.CFISPIICF = C(oIni, S, "Prod_Imposto_PIS_CST", i);
        r.CFIAPIICF = N(oIni, S, "Prod_Imposto_PIS_pPIS", i);
        r.CFIBPIICF = N(oIni, S, "Prod_Imposto_PIS_vBC", i);
        r.CFIVPIICF = N(oIni, S, "Prod_Imposto_PIS_vPIS", i);
        r.CFISCOICF = C(oIni, S, "Prod_Imposto_COFINS_CST", i);
        r.CFIACOICF = N(oIni, S, "Prod_Imposto_COFINS_pCOFINS", i);
        r.CFIBCOICF = N(oIni, S, "Prod_Imposto_COFINS_vBC", i);
        r.CFIVCOICF = N(oIni, S, "Prod_Imposto_COFINS_vCOFINS", i);
        r.CFIRDSICF = N(oIni, S, "Prod_vDesc", i);
        // The surcharge stored for the item is freight plus other charges plus insurance.
        r.CFIRACICF = N(oIni, S, "Prod_vFrete", i) + N(oIni, S, "Prod_vOutro", i) +
                      N(oIni, S, "Prod_vSeg", i);
        r.CFINCMICF = C(oIni, S, "Prod_NCM", i);

        TProd& p = item.Prod;
        p.indRegra = TindRegra::irArredondamento;
        p.cProd = r.CFICPRICF;
        p.xProd = r.CFIDESICF;
        p.NCM = r.CFINCMICF;
        p.CFOP = r.CFINOPICF;
        p.uCom = r.CFIEMBICF;
        p.qCom = r.CFIQTDICF;
        p.vUnCom = r.CFIPRCICF;
        p.cEAN = C(oIni, S, "Prod_cEAN", i);
        p.EhCombustivel = combustivel;
        // Each item's discount, surcharge and tax amount is added to the sale's running sums for
        // carregarTotais.
        p.vRatDesc = moedaDe(r.CFIRDSICF);
        venda.somaRatDesc += p.vRatDesc;
        p.vRatAcr = moedaDe(r.CFIRACICF);
        venda.somaRatAcr += p.vRatAcr;

        TImposto& imp = item.Imposto;
        imp.vItem12741 = moedaDe(N(oIni, S, "Prod_Imposto_vTotTrib", i));
        venda.somaTributos += imp.vItem12741;

        imp.ICMS.orig = deTexto<TOrigemMercadoria>(orig);
        if (!simples)
            imp.ICMS.CST = deTexto<TCSTIcms>(cst);
        else
            imp.ICMS.CSOSN = deTexto<TCSOSNIcms>(csosn);
        imp.ICMS.pICMS = moedaDe(r.CFIICMICF);

        imp.PIS.CST = deTexto<TCstPis>(r.CFISPIICF);
        imp.PIS.vBC = moedaDe(r.CFIBPIICF);
        // The INI gives rates in percent, and the component receives a fraction: 1.65 becomes
        // 0.0165. The same holds for COFINS below.
        imp.PIS.pPIS = moedaDe(r.CFIAPIICF / 100);
        imp.PIS.vPIS = moedaDe(r.CFIVPIICF);

        imp.COFINS.CST = deTexto<TCstCofins>(r.CFISCOICF);
        imp.COFINS.vBC = moedaDe(r.CFIBCOICF);
        imp.COFINS.pCOFINS = moedaDe(r.CFIACOICF / 100);
        imp.COFINS.vCOFINS = moedaDe(r.CFIVCOICF);

        item.infAdProd = C(oIni, S, "Prod_infAdProd", i);

        // The ANP and CEST codes are sent as fiscal observation lines, each only when its key has
        // text.
        if (auto anp = C(oIni, S, "Prod_comb_cProdANP", i); !anp.empty()) {
            auto& obs = p.obsFiscoDet.New();
            obs.xCampoDet = "Cod. Produto ANP";
            obs.xTextoDet = anp;
        }
        if (auto cest = C(oIni, S, "Prod_CEST", i); !cest.empty()) {
            auto& obs = p.obsFiscoDet.New();
            obs.xCampoDet = "Cod. CEST";
            obs.xTextoDet = cest;
        }
    }
}

void carregarTotais(TCFe& oCFe, const TCargaVenda& venda) {
    // The items' discounts and surcharges reach the coupon as one net amount on the subtotal.
    const Currency desconto = venda.somaRatDesc, acrescimo = venda.somaRatAcr;
    // Only the net amount is sent. A discount of 5 and a surcharge of 2 give a subtotal discount
    // of 3; equal sums set neither field.
    if (acrescimo < desconto)
        oCFe.Total.DescAcrEntr.vDescSubtot = desconto - acrescimo;
    else if (acrescimo > desconto)
        oCFe.Total.DescAcrEntr.vAcresSubtot = acrescimo - desconto;
    oCFe.Total.vCFeLei12741 = venda.somaTributos;
}

void carregarPagamentos(const TIniFile& oIni, TCFe& oCFe) {
    const std::int64_t m = I(oIni, "Pagamentos", "nPagItens", 0);
    conferirQuantidade("nPagItens", m, kLimiteLinhas);
    // A change (fpTroco) line sets vTroco and adds no payment; with several such lines the last
    // one wins.
    for (int i = 1; i <= m; ++i) {
        const std::string tPag = C(oIni, "Pagamentos", "tPag", i);
        const Currency valor = moedaDe(N(oIni, "Pagamentos", "vPag", i));
        if (tPag == "fpTroco") {
            oCFe.Pagto.vTroco = valor;
            continue;
        }
        TMPCollectionItem& mp = oCFe.Pagto.New();
        mp.cMP = meioPagamento(tPag);
        mp.vMP = valor;
    }
}

void carregarInformacoes(const TIniFile& oIni, TCFe& oCFe) {
    oCFe.InfAdic.infCpl = C(oIni, "Informacoes", "InfAdic_infCpl");
}

bool satCarregaVenda(const std::string& cArquivoIni, const TDadosFila& fila,
                     const TVDConfig& config, TCFe& oCFe, TCargaVenda& venda, std::string& cError) {
    // The item rows are emptied on every load so a repeated load cannot duplicate them; the
    // running sums in venda are not reset here.
    venda.listaICF.clear();
    try {
        std::error_code ec;
        // A missing file is reported as an error instead of being read as an empty INI.
        if (!std::filesystem::is_regular_file(cArquivoIni, ec))
            throw std::runtime_error("Não foi possível abrir " + cArquivoIni);
        const TIniFile ini(cArquivoIni);
        // A missing till number defaults to 1.
        venda.numeroCaixa = static_cast<int>(I(ini, "Identificacao", "NumeroCaixa", 1));
        oCFe.ide.numeroCaixa = venda.numeroCaixa;
        carregarDestinatario(ini, oCFe);
        carregarEntrega(ini, oCFe);
        carregarItens(ini, fila, config, oCFe, venda);
        carregarTotais(oCFe, venda);
        carregarPagamentos(ini, oCFe);
        carregarInformacoes(ini, oCFe);
    } catch (const std::exception& e) {
        cError = e.what();
        return false;
    }
    return true;
}

bool satCarregaVenda(const std::string& cArquivoIni, const TDadosFila& fila,
                     const TVDConfig& config, TOrvSAT& oSAT, TCargaVenda& venda,
                     std::string& cError) {
    // The till number is copied even when loading failed, so the component keeps whatever the CFe
    // holds at that point.
    const bool ok = satCarregaVenda(cArquivoIni, fila, config, oSAT.CFe(), venda, cError);
    // The component keeps the till number for the next documents it starts.
    oSAT.Config().ide_numeroCaixa = oSAT.CFe().ide.numeroCaixa;
    return ok;
}

} // namespace orv
