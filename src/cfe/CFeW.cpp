/*
 * Turns a TCFe model into CF-e sale XML, reporting layout problems as alerts instead of stopping.
 * TCFeW::GerarXml resets the shared Gerador and opens CFe and infCFe. It then calls the gerar
 * methods in document order (ide, emit, dest, entrega, each det, total, pgto, infAdic, obsFisco)
 * and finally writes the signature. Each step appends to Gerador.ArquivoFormatoXML and may add to
 * Gerador.ListaDeAlertas. Most fields take an occurrence flag chosen through completo(), so the
 * same code writes both the full and the shorter form, while versaoDadosEnt switches
 * version-dependent tags on or off. The escritor helpers normalise values and check codes, and
 * TCFe::GerarXML wraps the writer and stores the encoded result.
 */
#include "cfe/CFeW.h"

#include "cfe/ArquivoXML.h"
#include "support/Formatacao.h"
#include "support/Texto.h"

#include <cstdint>

namespace orv {

namespace escritor {

// Trims the number and, when ajustar is set, left-pads a one- or two-character value with zeros to
// three characters, but only when somenteNumeros leaves its length unchanged. For example "7"
// becomes "007" and "12" becomes "012", while "123", "S/N" and an empty value come back only
// trimmed.
std::string ajustarNro(std::string_view nro, bool ajustar) {
    std::string n = trim(nro);
    if (ajustar && !n.empty() && n.size() <= 2 && somenteNumeros(n).size() == n.size())
        n.insert(0, 3 - n.size(), '0');
    return n;
}

// Must run before any group is written. It sets the text the XML starts with and empties the TXT
// layout, the TXT text and the alert list, so a reused writer carries nothing over. GerarXml's
// result, which depends on the alert list, therefore reflects only this run. Indentation restarts
// at level zero.
void TEscritor::iniciar(bool apenasTagsAplicacao, std::string_view inicio) {
    ApenasTagsAplicacao = apenasTagsAplicacao;
    Gerador.LayoutArquivoTXT.clear();
    Gerador.ArquivoFormatoXML = inicio;
    Gerador.ArquivoFormatoTXT.clear();
    Gerador.ListaDeAlertas.clear();
    Gerador.Opcoes.NivelIdentacao = 0;
}

// Keeps only what somenteNumeros returns and pads it on the right with spaces up to 12 characters;
// longer values are left as they are. For example "12.345.678-9" gives "123456789" followed by
// three spaces.
std::string ieParaEscrita(std::string_view ie) {
    std::string d = somenteNumeros(ie);
    if (d.size() < 12) d.append(12 - d.size(), ' ');
    return d;
}

bool deveGerarAssinatura(TTagAssinatura opcao, const TSignature& s) {
    bool todos = !s.DigestValue.empty() && !s.SignatureValue.empty() && !s.X509Certificate.empty();
    bool nenhum = s.DigestValue.empty() && s.SignatureValue.empty() && s.X509Certificate.empty();
    switch (opcao) {
    case TTagAssinatura::taSempre: return true;
    case TTagAssinatura::taNunca: return false;
    case TTagAssinatura::taSomenteSeAssinada: return todos;
    case TTagAssinatura::taSomenteParaNaoAssinada: return nenhum;
    }
    return false;
}

// Changes the signature it writes: URI is set to the digits of the document Id. The signature's
// own generator also takes the indentation option, so its block matches the surrounding text
// before it is appended.
void escreverAssinatura(TGerador& g, TSignature& s, std::string_view idDocumento) {
    s.URI = somenteNumeros(idDocumento);
    s.Gerador().Opcoes.IdentarXML = g.Opcoes.IdentarXML;
    g.wTexto(s.GerarXML());
}

// xCampo is trimmed and escaped into the group's attribute. A value longer than 20 characters
// (counted by contarCaracteres) or an empty one raises an alert under idGrupo, yet the group is
// still written. idGrupo and idTexto let the same code serve both infAdic (Z04/Z05) and the
// top-level obsFisco (ZA02/ZA03).
void escreverObsFisco(TGerador& g, const TobsFiscoCollectionItem& o, std::string_view idGrupo,
                      std::string_view idTexto) {
    std::string xCampo = trim(o.xCampo);
    if (contarCaracteres(xCampo) > 20)
        g.wAlerta(idGrupo, "xCampo", "Identificação do campo", ERR_MSG_MAIOR);
    if (xCampo.empty()) g.wAlerta(idGrupo, "xCampo", "Identificação do campo", ERR_MSG_VAZIO);
    g.wGrupo("obsFisco xCampo=\"" + escaparXML(xCampo) + "\"", idGrupo);
    g.wCampo(tcStr, idTexto, "xTexto", 1, 60, 1, o.xTexto);
    g.wGrupo("/obsFisco");
}

// Only records an alert; callers still write every occurrence. For example, 501 det items against
// a maximum of 500 give one alert ending in 500, and all 501 items are written.
void alertarOcorrencias(TGerador& g, std::string_view id, std::string_view tag, int quantidade,
                        int maximo) {
    if (quantidade > maximo)
        g.wAlerta(id, tag, "", std::string(ERR_MSG_MAX_OCORRENCIAS) + std::to_string(maximo));
}

// Linear search through a fixed list of accepted two-digit codes; any other value, including 0, is
// rejected.
bool ufIbgeValida(int cUF) {
    for (int c : {12, 27, 16, 13, 29, 23, 53, 32, 52, 21, 51, 50, 31, 15, 25, 41, 26, 22, 33, 24,
                  43, 11, 14, 42, 35, 28, 17, 90, 91})
        if (c == cUF) return true;
    return false;
}

// Accepts 9999999 outright. Any other code must be seven digits long, start with an accepted
// two-digit prefix and not have its next four digits all zero. Its last digit must also equal the
// check digit computed below.
bool municipioIbgeValido(int cMun) {
    if (cMun == 9999999) return true;
    // The range is checked first, then the exceptions. cMun / 10 compares the first six digits, so
    // a code sharing them with an exception passes only when it is that exact code, whatever its
    // check digit.
    if (cMun < 1000000 || cMun > 9999999) return false;
    // Codes created after the check-digit rule carry a digit the rule does not give.
    for (int excecao : {2201919, 2202251, 2201988, 2611533, 3117836, 3152131, 4305871, 5203939, 5203962})
        if (cMun / 10 == excecao / 10) return cMun == excecao;
    // Always seven characters here, as the range check guarantees; d[0] and d[1] form the prefix
    // that ufIbgeValida checks.
    const std::string d = inteiroComZeros(cMun, 7);
    if (!ufIbgeValida((d[0] - '0') * 10 + (d[1] - '0'))) return false;
    if (d[2] == '0' && d[3] == '0' && d[4] == '0' && d[5] == '0') return false;
    // Weights 1,2,1,2,1,2 apply to the first six digits, and each product is added as the sum of
    // its digits, so 7 × 2 = 14 adds 5. The check digit is the distance from s to the next
    // multiple of 10, or 0 when s already is one. Example: 3550308 gives 3 + (1+0) + 5 + 0 + 3 + 0
    // = 12, and (10 - 2) % 10 = 8 matches its last digit.
    int s = 0;
    const int pesos[6] = {1, 2, 1, 2, 1, 2};
    for (int i = 0; i < 6; ++i) {
        int p = (d[i] - '0') * pesos[i];
        s += p / 10 + p % 10;
    }
    return d[6] - '0' == (10 - s % 10) % 10;
}

// Exact, case-sensitive match against the listed two-letter abbreviations, so callers trim first;
// "sp" is rejected.
bool siglaUfValida(std::string_view uf) {
    static constexpr const char* siglas[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA",
                                             "MT", "MS", "MG", "PA", "PB", "PR", "PE", "PI", "RJ", "RN",
                                             "RS", "RO", "RR", "SC", "SP", "SE", "TO", "EX"};
    for (const char* s : siglas)
        if (uf == s) return true;
    return false;
}

} // namespace escritor

using namespace escritor;

namespace {
// Layout-version thresholds compared with infCFe.versaoDadosEnt. V008 turns on CEST and the
// top-level obsFisco, and V009 turns on cAut. V010 turns on the cEAN placeholder, the required NCM
// and cANP. Up to V007, obsFisco stays inside infAdic.
const Currency V007 = Currency::deRaw(700);
const Currency V008 = Currency::deRaw(800);
const Currency V009 = Currency::deRaw(900);
const Currency V010 = Currency::deRaw(1000);
const Currency ZERO;
// Strictly above zero, so zero and negative amounts both count as absent when the optional groups
// below decide whether to appear.
bool positivo(Currency c) { return c > ZERO; }
// Signs of sums of two amounts, taken exactly: two amounts near the limit must not leave the
// range of Currency just to be compared with zero. a + b <= 0 is a <= -b, and -b of the
// smallest count is above every count.
bool somaAteZero(Currency a, Currency b) {
    // Example with raw counts: a = 3 and b = -5 gives 3 <= 5, so the sum is at or below zero; a =
    // 6 gives 6 <= 5, false, so the sum is positive.
    return b.raw() == INT64_MIN || a.raw() <= -b.raw();
}
bool somaPositiva(Currency a, Currency b) {
    return !somaAteZero(a, b);
}

// Goes through double and formats two decimals, as used in the version attributes.
std::string versao2(Currency v) { return formatarDecimal(v.paraDouble(), 2); }
} // namespace

// Returns true only when no alert was recorded. The XML text is produced either way and stays in
// Gerador.ArquivoFormatoXML for the caller.
bool TCFeW::GerarXml(bool apenasTagsAplicacao) {
    iniciar(apenasTagsAplicacao, "");
    // Room for a typical coupon, so a 500-item document is not copied over and over.
    Gerador.ArquivoFormatoXML.reserve(1024 + static_cast<std::size_t>(CFe.Det.Count()) * 1200);

    Gerador.wGrupo("CFe");
    std::string atributos;
    // The complete form carries versao, versaoDadosEnt, versaoSB padded to six digits (10000
    // becomes "010000") and the escaped Id. The other form carries only versaoDadosEnt.
    if (completo()) {
        const std::string sb = inteiroComZeros(CFe.infCFe.versaoSB, 6);
        atributos = " versao=\"" + versao2(CFe.infCFe.versao) + "\" versaoDadosEnt=\"" +
                    versao2(CFe.infCFe.versaoDadosEnt) + "\" versaoSB=\"" + sb + "\" Id=\"" +
                    escaparXML(CFe.infCFe.ID) + "\"";
    } else {
        atributos = " versaoDadosEnt=\"" + versao2(CFe.infCFe.versaoDadosEnt) + "\"";
    }
    Gerador.wGrupo("infCFe" + atributos, "A01");
    gerarIde();
    gerarEmit();
    gerarDest();
    gerarEntrega();
    alertarOcorrencias(Gerador, "H01", "det", CFe.Det.Count(), 500);
    for (auto& det : CFe.Det) gerarDet(det);
    gerarTotal();
    gerarPagto();
    gerarInfAdic();
    // obsFisco goes at the end of infCFe only from V008, while gerarInfAdic writes it inside
    // infAdic only up to V007, so no version gets both.
    if (CFe.infCFe.versaoDadosEnt >= V008) gerarObsFisco();
    Gerador.wGrupo("/infCFe");
    // Written after infCFe closes and before CFe closes; this call also rewrites
    // CFe.signature.URI.
    if (deveGerarAssinatura(Opcoes.GerarTagAssinatura, CFe.signature))
        escreverAssinatura(Gerador, CFe.signature, CFe.infCFe.ID);
    Gerador.wGrupo("/CFe");
    return Gerador.ListaDeAlertas.empty();
}

// Fields using F are skipped unless completo(); signAC and numeroCaixa are passed 1 in both forms.
// cUF is checked against the accepted list only for the complete form, and a miss only raises an
// alert.
void TCFeW::gerarIde() {
    TGerador& g = Gerador;
    const Tide& ide = CFe.ide;
    const int F = completo() ? 0 : -1;  // complete document only: optional, else skipped
    g.wGrupo("ide", "B01");
    g.wCampo(tcInt, "B02", "cUF", 2, 2, F, ide.cUF);
    if (completo() && !ufIbgeValida(ide.cUF)) g.wAlerta("B02", "cUF", "", ERR_MSG_INVALIDO);
    g.wCampo(tcInt, "B03", "cNF", 6, 6, F, ide.cNF);
    g.wCampo(tcInt, "B04", "mod", 2, 2, F, ide.modelo);
    g.wCampo(tcInt, "B05", "nserieSAT", 9, 9, F, ide.nserieSAT);
    g.wCampo(tcInt, "B06", "nCFe", 6, 6, F, ide.nCFe);
    g.wCampo(tcDatCFe, "B07", "dEmi", 8, 8, F, ide.dEmi());
    g.wCampo(tcHorCFe, "B08", "hEmi", 6, 6, F, ide.hEmi());
    g.wCampo(tcInt, "B09", "cDV", 1, 1, F, ide.cDV);
    g.wCampo(tcStr, "B10", "tpAmb", 1, 1, F, paraTexto(ide.tpAmb));
    g.wCampoCNPJCPF("B11", "B11", ide.CNPJ, true, true);
    g.wCampo(tcStr, "B12", "signAC", 1, 344, 1, ide.signAC);
    g.wCampo(tcStr, "B13", "assinaturaQRCODE", 344, 344, F, ide.assinaturaQRCODE);
    g.wCampo(tcInt, "B14", "numeroCaixa", 3, 3, 1, ide.numeroCaixa);
    g.wGrupo("/ide");
}

// The address group and cRegTrib appear only when completo(). IE is always required and goes
// through ieParaEscrita. IM is written only when non-blank, and cRegTribISSQN only when IM is
// present and the regime is not RTISSNenhum.
void TCFeW::gerarEmit() {
    TGerador& g = Gerador;
    const TEmit& e = CFe.Emit;
    const int F = completo() ? 0 : -1;
    g.wGrupo("emit", "C01");
    g.wCampoCNPJCPF("C02", "C02a", e.CNPJ, true, true);
    g.wCampo(tcStr, "C03", "xNome", 1, 60, F, e.xNome);
    g.wCampo(tcStr, "C04", "xFant", 1, 60, F, e.xFant);
    if (completo()) {
        const TenderEmit& a = e.EnderEmit;
        g.wGrupo("enderEmit", "C05");
        g.wCampo(tcStr, "C06", "xLgr", 2, 60, 0, a.xLgr);
        g.wCampo(tcStr, "C07", "nro", 1, 60, 0, ajustarNro(a.nro, Opcoes.AjustarTagNro));
        g.wCampo(tcStr, "C08", "xCpl", 1, 60, 0, a.xCpl);
        g.wCampo(tcStr, "C09", "xBairro", 2, 60, 0, a.xBairro);
        g.wCampo(tcStr, "C10", "xMun", 2, 60, 0, a.xMun);
        g.wCampo(tcInt, "C11", "CEP", 8, 8, 0, a.CEP);
        g.wGrupo("/enderEmit");
    }
    g.wCampo(tcStrOrig, "C12", "IE", 2, 14, 1, ieParaEscrita(e.IE));
    const bool temIM = !trim(e.IM).empty();
    if (temIM) g.wCampo(tcStr, "C13", "IM", 1, 15, 1, e.IM);
    if (completo()) g.wCampo(tcInt, "C14", "cRegTrib", 1, 1, 1, paraTexto(e.cRegTrib));
    if (temIM && e.cRegTribISSQN != TRegTribISSQN::RTISSNenhum)
        g.wCampo(tcInt, "C15", "cRegTribISSQN", 1, 1, 1, paraTexto(e.cRegTribISSQN));
    g.wCampo(tcStr, "C16", "indRatISSQN", 1, 1, 1, paraTexto(e.indRatISSQN));
    g.wGrupo("/emit");
}

// The dest group is always opened, even when both the CNPJ/CPF and the name are empty.
void TCFeW::gerarDest() {
    Gerador.wGrupo("dest", "E01");
    Gerador.wCampoCNPJCPF("E02", "E03", CFe.Dest.CNPJCPF, false, true);
    Gerador.wCampo(tcStr, "E04", "xNome", 1, 60, 0, CFe.Dest.xNome);
    Gerador.wGrupo("/dest");
}

// The entrega group is written only when at least one of the six address fields is non-blank after
// trimming. Then every field is written, and a UF outside the accepted abbreviations raises an
// alert.
void TCFeW::gerarEntrega() {
    const TEntrega& e = CFe.Entrega;
    bool algum = false;
    for (const std::string* s : {&e.xLgr, &e.nro, &e.xCpl, &e.xBairro, &e.xMun, &e.UF})
        algum = algum || !trim(*s).empty();
    if (!algum) return;
    TGerador& g = Gerador;
    g.wGrupo("entrega", "G01");
    g.wCampo(tcStr, "G02", "xLgr", 2, 60, 1, e.xLgr);
    g.wCampo(tcStr, "G03", "nro", 1, 60, 1, ajustarNro(e.nro, Opcoes.AjustarTagNro));
    g.wCampo(tcStr, "G04", "xCpl", 1, 60, 0, e.xCpl);
    g.wCampo(tcStr, "G05", "xBairro", 1, 60, 1, e.xBairro);
    g.wCampo(tcStr, "G06", "xMun", 2, 60, 1, e.xMun);
    g.wCampo(tcStr, "G07", "UF", 2, 2, 1, e.UF);
    if (!siglaUfValida(trim(e.UF))) g.wAlerta("G07", "UF", "", ERR_MSG_INVALIDO);
    g.wGrupo("/entrega");
}

// nItem is written as stored; items are not renumbered, so the caller's numbering appears in the
// output.
void TCFeW::gerarDet(TDetCollectionItem& det) {
    Gerador.wGrupo("det nItem=\"" + std::to_string(det.nItem) + "\"", "H01");
    gerarProd(det.Prod);
    gerarImposto(det.Imposto);
    Gerador.wCampo(tcStr, "V01", "infAdProd", 1, 500, 0, det.infAdProd);
    Gerador.wGrupo("/det");
}

// From V010, cEAN is required, a blank one is written as "SEM GTIN", and NCM becomes required;
// before that both are optional. vProd and vItem are required only for completo(). The apportioned
// vRatDesc and vRatAcr are optional there and skipped otherwise.
void TCFeW::gerarProd(TProd& p) {
    TGerador& g = Gerador;
    const int F = completo() ? 1 : -1;  // complete document only: required, else skipped
    const int FO = completo() ? 0 : -1;
    const Currency v = CFe.infCFe.versaoDadosEnt;
    const bool v010 = v >= V010;
    g.wGrupo("prod", "I01");
    g.wCampo(tcStr, "I02", "cProd", 1, 60, 1, p.cProd);
    if (v010)
        g.wCampo(tcStr, "I03", "cEAN", 8, 14, 1, trim(p.cEAN).empty() ? std::string("SEM GTIN") : p.cEAN);
    else
        g.wCampo(tcStr, "I03", "cEAN", 8, 14, 0, p.cEAN);
    g.wCampo(tcStr, "I04", "xProd", 1, 120, 1, p.xProd);
    g.wCampo(tcStr, "I05", "NCM", 2, 8, v010 ? 1 : 0, p.NCM);
    if (v >= V008) g.wCampo(tcStr, "I05w", "CEST", 7, 7, 0, p.CEST);
    // Only what somenteNumeros keeps is written, so a formatted "5.102" goes out as "5102".
    g.wCampo(tcEsp, "I06", "CFOP", 4, 4, 1, somenteNumeros(p.CFOP));
    g.wCampo(tcStr, "I07", "uCom", 1, 6, 1, p.uCom);
    g.wCampo(tcDe4, "I08", "qCom", 5, 15, 1, p.qCom);
    g.wCampo(p.EhCombustivel ? tcDe3 : tcDe2, "I09", "vUnCom", 3, 15, 1, p.vUnCom);
    g.wCampo(tcDe2, "I10", "vProd", 3, 15, F, p.vProd);
    // Changes the model: indRegra is set from EhCombustivel before it is written, and fuel items,
    // which get truncation, also have vUnCom written with three decimals.
    p.indRegra = p.EhCombustivel ? TindRegra::irTruncamento : TindRegra::irArredondamento;
    g.wCampo(tcStr, "I11", "indRegra", 1, 1, 1, paraTexto(p.indRegra));
    g.wCampo(tcDe2, "I12", "vDesc", 3, 15, 0, p.vDesc);
    g.wCampo(tcDe2, "I13", "vOutro", 3, 15, 0, p.vOutro);
    g.wCampo(tcDe2, "I14", "vItem", 3, 15, F, p.vItem);
    g.wCampo(tcDe2, "I15", "vRatDesc", 3, 15, FO, p.vRatDesc);
    g.wCampo(tcDe2, "I16", "vRatAcr", 3, 15, FO, p.vRatAcr);
    // More than 10 obsFiscoDet groups raise an alert, but all are written, each with its escaped
    // xCampoDet attribute.
    alertarOcorrencias(g, "I18", "obsFiscoDet", p.obsFiscoDet.Count(), 10);
    for (const auto& o : p.obsFiscoDet) {
        g.wGrupo("obsFiscoDet xCampoDet=\"" + escaparXML(o.xCampoDet) + "\"", "I18");
        g.wCampo(tcStr, "I19", "xTextoDet", 1, 60, 1, o.xTextoDet);
        g.wGrupo("/obsFiscoDet");
    }
    if (v010) g.wCampo(tcInt64, "I20", "cANP", 9, 9, 0, p.cANP);
    g.wGrupo("/prod");
}

void TCFeW::gerarImposto(const TImposto& imp) {
    Gerador.wGrupo("imposto", "M01");
    Gerador.wCampo(tcDe2, "M02", "vItem12741", 3, 15, 0, imp.vItem12741);
    // A positive cNatOp selects the ISSQN group in place of ICMS for the item; zero or a negative
    // value writes ICMS. The PIS and COFINS groups follow in both cases.
    if (imp.ISSQN.cNatOp <= 0)
        gerarICMS(imp.ICMS);
    else
        gerarISSQN(imp.ISSQN);
    gerarPIS(imp.PIS);
    gerarPISST(imp.PISST);
    gerarCOFINS(imp.COFINS);
    gerarCOFINSST(imp.COFINSST);
    Gerador.wGrupo("/imposto");
}

void TCFeW::gerarICMS(const TICMS& icms) {
    TGerador& g = Gerador;
    const int F = completo() ? 1 : -1;
    g.wGrupo("ICMS", "N01");
    std::string grupo;
    // The normal regime uses the CST groups; any other regime uses the CSOSN groups. pICMS and
    // vICMS appear only in ICMS00 and ICMSSN900.
    if (CFe.Emit.cRegTrib == TRegTrib::RTRegimeNormal) {
        using enum TCSTIcms;
        switch (icms.CST) {
        case cst00: case cst20: case cst90: case cst01: case cst12: case cst13: case cst14:
        case cst21: case cst72: case cst73: case cst74:
            grupo = "ICMS00";
            break;
        case cst30: case cst40: case cst41: case cst50: case cst60: case cst61:
            grupo = "ICMS40";
            break;
        default:
            break;
        }
        // A CST or CSOSN not listed in the switch leaves grupo empty, so only an empty ICMS
        // wrapper is written.
        if (!grupo.empty()) {
            g.wGrupo(grupo, grupo == "ICMS00" ? "N02" : "N03");
            g.wCampo(tcStr, "N06", "Orig", 1, 1, 1, paraTexto(icms.orig));
            g.wCampo(tcStr, "N07", "CST", 2, 2, 1, paraTexto(icms.CST));
            if (grupo == "ICMS00") {
                g.wCampo(tcDe2, "N08", "pICMS", 3, 5, 1, icms.pICMS);
                g.wCampo(tcDe2, "N09", "vICMS", 3, 15, F, icms.vICMS);
            }
        }
    } else {
        using enum TCSOSNIcms;
        switch (icms.CSOSN) {
        case csosn102: case csosn300: case csosn400: case csosn500: grupo = "ICMSSN102"; break;
        case csosn900: grupo = "ICMSSN900"; break;
        default: break;
        }
        if (!grupo.empty()) {
            g.wGrupo(grupo, grupo == "ICMSSN102" ? "N04" : "N05");
            g.wCampo(tcStr, "N06", "Orig", 1, 1, 1, paraTexto(icms.orig));
            g.wCampo(tcStr, "N10", "CSOSN", 3, 3, 1, paraTexto(icms.CSOSN));
            if (grupo == "ICMSSN900") {
                g.wCampo(tcDe2, "N08", "pICMS", 3, 5, 1, icms.pICMS);
                g.wCampo(tcDe2, "N09", "vICMS", 3, 15, F, icms.vICMS);
            }
        }
    }
    if (!grupo.empty()) g.wGrupo("/" + grupo);
    g.wGrupo("/ICMS");
}

namespace {

// The two digits of a PIS or COFINS situation code.
int codigoCST(const std::string& texto) { return TVariante(texto).paraInt(); }

} // namespace

void TCFeW::gerarPIS(const TPIS& pis) {
    TGerador& g = Gerador;
    const int F = completo() ? 1 : -1;
    const std::string cst = paraTexto(pis.CST);
    // The two-digit code picks one group: 1, 2 or 5 gives PISAliq; 3 gives PISQtde; 4 or 6 to 9
    // gives PISNT; 49 gives PISSN; 50 to 99 gives PISOutr. Any other value, such as 0 or 10 to 48,
    // leaves an empty PIS wrapper.
    const int c = codigoCST(cst);
    g.wGrupo("PIS", "Q01");
    if (c == 1 || c == 2 || c == 5) {
        g.wGrupo("PISAliq", "Q02");
        g.wCampo(tcStr, "Q07", "CST", 2, 2, 1, cst);
        g.wCampo(tcDe2, "Q08", "vBC", 3, 15, 1, pis.vBC);
        g.wCampo(tcDe4, "Q09", "pPIS", 5, 5, 1, pis.pPIS);
        g.wCampo(tcDe2, "Q10", "vPIS", 3, 15, F, pis.vPIS);
        g.wGrupo("/PISAliq");
    } else if (c == 3) {
        g.wGrupo("PISQtde", "Q03");
        g.wCampo(tcStr, "Q07", "CST", 2, 2, 1, cst);
        g.wCampo(tcDe4, "Q11", "qBCProd", 5, 16, 1, pis.qBCProd);
        g.wCampo(tcDe4, "Q12", "vAliqProd", 5, 15, 1, pis.vAliqProd);
        g.wCampo(tcDe2, "Q10", "vPIS", 3, 15, F, pis.vPIS);
        g.wGrupo("/PISQtde");
    } else if (c == 4 || (c >= 6 && c <= 9)) {
        g.wGrupo("PISNT", "Q04");
        g.wCampo(tcStr, "Q07", "CST", 2, 2, 1, cst);
        g.wGrupo("/PISNT");
    } else if (c == 49) {
        g.wGrupo("PISSN", "Q05");
        g.wCampo(tcStr, "Q07", "CST", 2, 2, 1, cst);
        g.wGrupo("/PISSN");
    } else if (c >= 50 && c <= 99) {
        g.wGrupo("PISOutr", "Q06");
        g.wCampo(tcStr, "Q07", "CST", 2, 2, 1, cst);
        // PISOutr takes one pair: the value pair when qBCProd + vAliqProd is at or below zero,
        // otherwise the quantity pair. Example: vBC 100, pPIS 0.65 and zero quantities write vBC
        // and pPIS with no alert. Adding qBCProd 2 raises the alert and writes qBCProd and
        // vAliqProd instead.
        const bool porValor = somaAteZero(pis.qBCProd, pis.vAliqProd);
        if (somaPositiva(pis.vBC, pis.pPIS) && !porValor)
            g.wAlerta("Q06", "PISOutr", "",
                      "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG "
                      "<qBCProd> e <vAliqProd>");
        if (porValor) {
            g.wCampo(tcDe2, "Q08", "vBC", 3, 15, 1, pis.vBC);
            g.wCampo(tcDe4, "Q09", "pPIS", 5, 5, 1, pis.pPIS);
        } else {
            g.wCampo(tcDe4, "Q11", "qBCProd", 5, 16, 1, pis.qBCProd);
            g.wCampo(tcDe4, "Q12", "vAliqProd", 5, 15, 1, pis.vAliqProd);
        }
        g.wCampo(tcDe2, "Q10", "vPIS", 3, 15, F, pis.vPIS);
        g.wGrupo("/PISOutr");
    }
    g.wGrupo("/PIS");
}

void TCFeW::gerarPISST(const TPISST& st) {
    // The PISST group appears only when one of its five amounts is positive. The pair is chosen by
    // the same test as in PISOutr, but no alert is raised and both pairs are optional.
    if (!(positivo(st.vBc) || positivo(st.pPis) || positivo(st.qBCProd) || positivo(st.vAliqProd) ||
          positivo(st.vPIS)))
        return;
    TGerador& g = Gerador;
    g.wGrupo("PISST", "R01");
    if (somaAteZero(st.qBCProd, st.vAliqProd)) {
        g.wCampo(tcDe2, "R02", "vBC", 3, 15, 0, st.vBc);
        g.wCampo(tcDe4, "R03", "pPIS", 5, 5, 0, st.pPis);
    } else {
        g.wCampo(tcDe4, "R04", "qBCProd", 5, 16, 0, st.qBCProd);
        g.wCampo(tcDe4, "R05", "vAliqProd", 5, 15, 0, st.vAliqProd);
    }
    g.wCampo(tcDe2, "R06", "vPIS", 3, 15, completo() ? 1 : -1, st.vPIS);
    g.wGrupo("/PISST");
}

// Same group choice and pair rule as gerarPIS, with COFINS tags and S identifiers.
void TCFeW::gerarCOFINS(const TCOFINS& cof) {
    TGerador& g = Gerador;
    const int F = completo() ? 1 : -1;
    const std::string cst = paraTexto(cof.CST);
    const int c = codigoCST(cst);
    g.wGrupo("COFINS", "S01");
    if (c == 1 || c == 2 || c == 5) {
        g.wGrupo("COFINSAliq", "S02");
        g.wCampo(tcStr, "S07", "CST", 2, 2, 1, cst);
        g.wCampo(tcDe2, "S08", "vBC", 3, 15, 1, cof.vBC);
        g.wCampo(tcDe4, "S09", "pCOFINS", 5, 5, 1, cof.pCOFINS);
        g.wCampo(tcDe2, "S10", "vCOFINS", 3, 15, F, cof.vCOFINS);
        g.wGrupo("/COFINSAliq");
    } else if (c == 3) {
        g.wGrupo("COFINSQtde", "S03");
        g.wCampo(tcStr, "S07", "CST", 2, 2, 1, cst);
        g.wCampo(tcDe4, "S11", "qBCProd", 5, 16, 1, cof.qBCProd);
        g.wCampo(tcDe4, "S12", "vAliqProd", 5, 15, 1, cof.vAliqProd);
        g.wCampo(tcDe2, "S10", "vCOFINS", 3, 15, F, cof.vCOFINS);
        g.wGrupo("/COFINSQtde");
    } else if (c == 4 || (c >= 6 && c <= 9)) {
        g.wGrupo("COFINSNT", "S04");
        g.wCampo(tcStr, "S07", "CST", 2, 2, 1, cst);
        g.wGrupo("/COFINSNT");
    } else if (c == 49) {
        g.wGrupo("COFINSSN", "S05");
        g.wCampo(tcStr, "S07", "CST", 2, 2, 1, cst);
        g.wGrupo("/COFINSSN");
    } else if (c >= 50 && c <= 99) {
        g.wGrupo("COFINSOutr", "S06");
        g.wCampo(tcStr, "S07", "CST", 2, 2, 1, cst);
        const bool porValor = somaAteZero(cof.qBCProd, cof.vAliqProd);
        if (somaPositiva(cof.vBC, cof.pCOFINS) && !porValor)
            g.wAlerta("S06", "COFINSOutr", "",
                      "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG "
                      "<qBCProd> e <vAliqProd>");
        if (porValor) {
            g.wCampo(tcDe2, "S08", "vBC", 3, 15, 1, cof.vBC);
            g.wCampo(tcDe4, "S09", "pCOFINS", 5, 5, 1, cof.pCOFINS);
        } else {
            g.wCampo(tcDe4, "S11", "qBCProd", 5, 16, 1, cof.qBCProd);
            g.wCampo(tcDe4, "S12", "vAliqProd", 5, 15, 1, cof.vAliqProd);
        }
        g.wCampo(tcDe2, "S10", "vCOFINS", 3, 15, F, cof.vCOFINS);
        g.wGrupo("/COFINSOutr");
    }
    g.wGrupo("/COFINS");
}

void TCFeW::gerarCOFINSST(const TCOFINSST& st) {
    // Appears only when one of its five amounts is positive; the pair is picked by the same
    // qBCProd + vAliqProd test as COFINSOutr.
    if (!(positivo(st.vBC) || positivo(st.pCOFINS) || positivo(st.qBCProd) ||
          positivo(st.vAliqProd) || positivo(st.vCOFINS)))
        return;
    TGerador& g = Gerador;
    g.wGrupo("COFINSST", "T01");
    if (somaAteZero(st.qBCProd, st.vAliqProd)) {
        g.wCampo(tcDe2, "T02", "vBC", 3, 15, 0, st.vBC);
        g.wCampo(tcDe4, "T03", "pCOFINS", 5, 5, 0, st.pCOFINS);
    } else {
        g.wCampo(tcDe4, "T04", "qBCProd", 4, 16, 0, st.qBCProd);
        g.wCampo(tcDe4, "T05", "vAliqProd", 4, 15, 0, st.vAliqProd);
    }
    g.wCampo(tcDe2, "T06", "vCOFINS", 3, 15, completo() ? 0 : -1, st.vCOFINS);
    g.wGrupo("/COFINSST");
}

void TCFeW::gerarISSQN(const TISSQN& iss) {
    // Reached only when cNatOp is positive, and even then written only when one of these four
    // amounts is positive.
    if (!(positivo(iss.vDeducISSQN) || positivo(iss.vBC) || positivo(iss.vAliq) || positivo(iss.vISSQN)))
        return;
    TGerador& g = Gerador;
    const int F = completo() ? 1 : -1;
    g.wGrupo("ISSQN", "U01");
    g.wCampo(tcDe2, "U02", "vDeducISSQN", 3, 15, 1, iss.vDeducISSQN);
    g.wCampo(tcDe2, "U03", "vBC", 3, 15, F, iss.vBC);
    g.wCampo(tcDe2, "U04", "vAliq", 5, 5, 1, iss.vAliq);
    g.wCampo(tcDe2, "U05", "vISSQN", 3, 15, F, iss.vISSQN);
    g.wCampo(tcInt, "U06", "cMunFG", 7, 7, 0, iss.cMunFG);
    // A cMunFG of 0 is not checked; any other value must pass municipioIbgeValido or raise an
    // alert.
    if (iss.cMunFG != 0 && !municipioIbgeValido(iss.cMunFG)) g.wAlerta("U06", "cMunFG", "", ERR_MSG_INVALIDO);
    g.wCampo(tcStr, "U07", "cListServ", 5, 5, 0, iss.cListServ);
    g.wCampo(tcStr, "U08", "cServTribMun", 20, 20, 0, iss.cServTribMun);
    g.wCampo(tcInt, "U09", "cNatOp", 2, 2, 1, iss.cNatOp);
    g.wCampo(tcStr, "U10", "indIncFisc", 1, 1, 1, paraTexto(iss.indIncFisc));
    g.wGrupo("/ISSQN");
}

void TCFeW::gerarTotal() {
    TGerador& g = Gerador;
    const TTotal& t = CFe.Total;
    g.wGrupo("total", "W01");
    // vCFe and the ICMSTot and ISSQNtot subtotals appear only for completo(), and each subtotal
    // group only when one of its amounts is positive.
    if (completo()) {
        const TICMSTot& i = t.ICMSTot;
        if (positivo(i.vICMS) || positivo(i.vProd) || positivo(i.vDesc) || positivo(i.vPIS) ||
            positivo(i.vCOFINS) || positivo(i.vPISST) || positivo(i.vCOFINSST) || positivo(i.vOutro)) {
            g.wGrupo("ICMSTot", "W02");
            g.wCampo(tcDe2, "W03", "vICMS", 3, 15, 1, i.vICMS);
            g.wCampo(tcDe2, "W04", "vProd", 3, 15, 1, i.vProd);
            g.wCampo(tcDe2, "W05", "vDesc", 3, 15, 1, i.vDesc);
            g.wCampo(tcDe2, "W06", "vPIS", 3, 15, 1, i.vPIS);
            g.wCampo(tcDe2, "W07", "vCOFINS", 3, 15, 1, i.vCOFINS);
            g.wCampo(tcDe2, "W08", "vPISST", 3, 15, 1, i.vPISST);
            g.wCampo(tcDe2, "W09", "vCOFINSST", 3, 15, 1, i.vCOFINSST);
            g.wCampo(tcDe2, "W10", "vOutro", 3, 15, 1, i.vOutro);
            g.wGrupo("/ICMSTot");
        }
        g.wCampo(tcDe2, "W11", "vCFe", 3, 15, 1, t.vCFe);
        const TISSQNtot& s = t.ISSQNtot;
        if (positivo(s.vBC) || positivo(s.vISS) || positivo(s.vPIS) || positivo(s.vCOFINS) ||
            positivo(s.vPISST) || positivo(s.vCOFINSST)) {
            g.wGrupo("ISSQNtot", "W12");
            g.wCampo(tcDe2, "W13", "vBC", 3, 15, 1, s.vBC);
            g.wCampo(tcDe2, "W14", "vISS", 3, 15, 1, s.vISS);
            g.wCampo(tcDe2, "W15", "vPIS", 3, 15, 1, s.vPIS);
            g.wCampo(tcDe2, "W16", "vCOFINS", 3, 15, 1, s.vCOFINS);
            g.wCampo(tcDe2, "W17", "vPISST", 3, 15, 1, s.vPISST);
            g.wCampo(tcDe2, "W18", "vCOFINSST", 3, 15, 1, s.vCOFINSST);
            g.wGrupo("/ISSQNtot");
        }
    }
    const TDescAcrEntr& d = t.DescAcrEntr;
    // DescAcrEntr appears in both forms whenever either subtotal adjustment is positive;
    // vCFeLei12741 after it is always required.
    if (positivo(d.vDescSubtot) || positivo(d.vAcresSubtot)) {
        g.wGrupo("DescAcrEntr", "W19");
        g.wCampo(tcDe2, "W20", "vDescSubtot", 3, 15, 0, d.vDescSubtot);
        g.wCampo(tcDe2, "W21", "vAcresSubtot", 3, 15, 0, d.vAcresSubtot);
        g.wGrupo("/DescAcrEntr");
    }
    g.wCampo(tcDe2, "W22", "vCFeLei12741", 3, 15, 1, t.vCFeLei12741);
    g.wGrupo("/total");
}

void TCFeW::gerarPagto() {
    TGerador& g = Gerador;
    g.wGrupo("pgto", "WA01");
    // Every MP entry is written, with an alert beyond 10; cAut is added only from V009.
    alertarOcorrencias(g, "WA02", "MP", CFe.Pagto.Count(), 10);
    const bool v009 = CFe.infCFe.versaoDadosEnt >= V009;
    for (const auto& mp : CFe.Pagto) {
        g.wGrupo("MP", "WA02");
        g.wCampo(tcStr, "WA03", "cMP", 2, 2, 0, paraTexto(mp.cMP));
        g.wCampo(tcDe2, "WA04", "vMP", 3, 15, 1, mp.vMP);
        g.wCampo(tcInt, "WA05", "cAdmC", 3, 3, 0, mp.cAdmC);
        if (v009) g.wCampo(tcStr, "WA07", "cAut", 1, 20, 0, mp.cAut);
        g.wGrupo("/MP");
    }
    // vTroco is required for completo() and skipped otherwise.
    g.wCampo(tcDe2, "WA06", "vTroco", 3, 15, completo() ? 1 : -1, CFe.Pagto.vTroco);
    g.wGrupo("/pgto");
}

void TCFeW::gerarInfAdic() {
    const TInfAdic& ia = CFe.InfAdic;
    // Skipped when infCpl is blank and there is no obsFisco.
    if (trim(ia.infCpl).empty() && ia.obsFisco.Count() == 0) return;
    TGerador& g = Gerador;
    g.wGrupo("infAdic", "Z01");
    // Runs of spaces are part of the buyer's text.
    const bool espacos = g.Opcoes.RetirarEspacos;
    // RetirarEspacos is switched off only for infCpl and then restored, so the other fields keep
    // the caller's setting.
    g.Opcoes.RetirarEspacos = false;
    g.wCampo(tcStr, "Z02", "infCpl", 1, 5000, 0, ia.infCpl);
    g.Opcoes.RetirarEspacos = espacos;
    // Inside infAdic only for completo() and layouts up to V007; later layouts get these items
    // from gerarObsFisco.
    if (completo() && CFe.infCFe.versaoDadosEnt <= V007) {
        alertarOcorrencias(g, "Z04", "obsFisco", ia.obsFisco.Count(), 10);
        for (const auto& o : ia.obsFisco) escreverObsFisco(g, o, "Z04", "Z05");
    }
    g.wGrupo("/infAdic");
}

// Only for completo(); the obsFisco items go directly inside infCFe with the ZA identifiers.
void TCFeW::gerarObsFisco() {
    if (!completo()) return;
    alertarOcorrencias(Gerador, "ZA02", "obsFisco", CFe.obsFisco.Count(), 10);
    for (const auto& o : CFe.obsFisco) escreverObsFisco(Gerador, o, "ZA02", "ZA03");
}

// The document's own rendering: the writer's text in the ANSI code page, then (unless it
// already declares UTF-8) encoded as UTF-8 behind the declaration.
std::string TCFe::GerarXML(bool ApenasTagsAplicacao) {
    // A fresh writer over this model takes the model's generator options and its AjustarTagNro
    // flag. GerarXml's result, whether alerts were raised, is not used here, and the text is taken
    // even when alerts exist.
    TCFeW w(*this);
    aplicarOpcoes(w.Gerador.Opcoes);
    w.Opcoes.AjustarTagNro = AjustarTagNro;
    w.GerarXml(ApenasTagsAplicacao);

    std::string& texto = w.Gerador.ArquivoFormatoXML;
    // ASCII text skips both conversions, since it reads the same in ANSI and in UTF-8.
    const bool ascii = ehAscii(texto);
    // What the ANSI code page cannot hold has become "?" on the way.
    std::string ansi = ascii ? std::move(texto) : utf8ParaAnsi(texto);
    if (declaraUtf8(ansi))
        fXMLOriginal = std::move(ansi);
    else
        fXMLOriginal = DECLARACAO_UTF8 + (ascii ? ansi : ansiParaUtf8(ansi));
    // fXMLOriginal keeps the result, and the caller receives a copy of it.
    return fXMLOriginal;
}

} // namespace orv
