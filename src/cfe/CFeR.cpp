/*
 * Reads a sale coupon's text into a TCFe model. LerXml fixes the reader's tag index for the whole
 * read and takes infCFe, ide, emit, dest and entrega through rExtrai. It then cuts each det
 * element out by position and hands it to lerItem, and finishes with total, pgto, infAdic, the
 * obsFisco lists and the signature. fAspas, set at the start of LerXml, is the quote character
 * lerItem expects around nItem. The version read from infCFe decides whether cAut and CEST are
 * read and where obsFisco is looked for. lerObsFisco and lerAssinatura are shared with the
 * cancellation reader.
 */
#include "cfe/CFeR.h"

#include "cfe/ArquivoXML.h"
#include "support/Texto.h"

#include <cstring>
#include <stdexcept>

namespace orv {

namespace {

// Position of `agulha` in `t` from `de`, npos when absent (memmem, where there is one, skips the
// many "<" that std::string_view::find stops at).
std::size_t achar(std::string_view t, std::string_view agulha, std::size_t de) {
#ifdef __GLIBC__
    // A start past the end returns npos, as std::string_view::find does, and keeps t.size() - de
    // from wrapping around.
    if (de > t.size()) return std::string_view::npos;
    const void* p = ::memmem(t.data() + de, t.size() - de, agulha.data(), agulha.size());
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - t.data())
             : std::string_view::npos;
#else
    return t.find(agulha, de);
#endif
}

// Whether "versao='" occurs in `texto`: found from its apostrophe, rare in a document.
bool temVersaoComApostrofo(std::string_view texto) {
    constexpr std::string_view versao = "versao=";
    const char* const fim = texto.data() + texto.size();
    // Only apostrophes are visited, via memchr, each checked for "versao=" in the seven characters
    // just before it; e.g. in versao='0.08' the apostrophe has "versao=" right before it.
    for (const char* p = texto.data();; ++p) {
        p = static_cast<const char*>(std::memchr(p, '\'', static_cast<std::size_t>(fim - p)));
        // No apostrophe left: no version attribute uses one.
        if (!p) return false;
        const auto i = static_cast<std::size_t>(p - texto.data());
        // i >= 7 keeps the look-back inside the text for an apostrophe near the start.
        if (i >= versao.size() && texto.substr(i - versao.size(), versao.size()) == versao)
            return true;
    }
}

// The item number of a det element: strict, as an invalid number means a broken document.
int numeroItem(const std::string& texto) {
    bool ok = false;
    // Any text TVariante cannot read as an int throws, which stops the whole read.
    const int n = TVariante(texto).paraInt(&ok);
    if (!ok) throw std::runtime_error("Número de item inválido em <det nItem>: \"" + texto + "\"");
    return n;
}

// Thresholds built from raw Currency values, compared with the version copied after infCFe is
// read.
const Currency versao007 = Currency::deRaw(700);
const Currency versao008 = Currency::deRaw(800);
const Currency versao009 = Currency::deRaw(900);

} // namespace

void lerObsFisco(TLeitor& L, TobsFiscoCollectionItem& o) {
    // xCampo is an attribute of obsFisco and xTexto a child, so the reader must already be
    // narrowed to that occurrence.
    o.xCampo = L.rAtributo("xCampo").paraTexto();
    o.xTexto = L.rCampo(tcStr, "xTexto").paraTexto();
}

void lerAssinatura(TLeitor& L, const std::string& texto, TSignature& s) {
    // The group goes back to the whole text, so the signature is found wherever it lies, whatever
    // rExtrai narrowed before.
    L.Grupo = texto;
    s.URI = L.rAtributo("Reference URI=").paraTexto();
    s.DigestValue = L.rCampo(tcStr, "DigestValue").paraTexto();
    s.SignatureValue = L.rCampo(tcStr, "SignatureValue").paraTexto();
    s.X509Certificate = L.rCampo(tcStr, "X509Certificate").paraTexto();
}

bool TCFeR::LerXml() {
    TLeitor& L = Leitor;
    const std::string& texto = L.Arquivo; // never changed while reading
    // Its tags are indexed once for all the groups read below.
    struct Fixo {
        TLeitor& L;
        // The destructor releases the fixed index on every way out, including when a malformed
        // value throws partway through the read.
        explicit Fixo(TLeitor& l) : L(l) { L.FixarArquivo(true); }
        ~Fixo() { L.FixarArquivo(false); }
    } fixo(L);

    // An apostrophe when "versao='" occurs anywhere in the text, otherwise a double quote; lerItem
    // starts from this choice.
    fAspas = temVersaoComApostrofo(texto) ? '\'' : '"';
    // A text without a nserieSAT tag is read over the model's current values instead of a cleared
    // model, so its items and payments are appended to those already held.
    if (achar(texto, "<nserieSAT>", 0) != std::string::npos) CFe.Clear();

    if (!L.rExtrai(1, "infCFe").empty()) {
        // Same Id rule as the cancellation reader, e.g. "CFe12345" gives "12345".
        CFe.infCFe.ID = substituirTudo(maiusculas(L.rAtributo("Id").paraTexto()), "CFE", "");
        bool ok = false;
        const std::string versao = L.rAtributo("versao").paraTexto();
        double d = lerDecimal(versao, &ok);
        // A blank or unreadable version leaves the model's value untouched; a readable one passes
        // through valorDoDocumento with the field's name and its text.
        if (ok && !trim(versao).empty())
            CFe.infCFe.versao = valorDoDocumento(d, "infCFe versao", versao);
        // versaoSB is set only when it parses as an integer; otherwise the previous value stays.
        const int sb = L.rAtributo("versaoSB").paraInt(&ok);
        if (ok) CFe.infCFe.versaoSB = sb;
        const std::string dadosEnt = L.rAtributo("versaoDadosEnt").paraTexto();
        d = lerDecimal(dadosEnt, &ok);
        if (ok && !trim(dadosEnt).empty())
            CFe.infCFe.versaoDadosEnt = valorDoDocumento(d, "infCFe versaoDadosEnt", dadosEnt);
    }
    // Decides below whether cAut is read, and whether obsFisco is read inside infAdic or at the
    // top level.
    const Currency versao = CFe.infCFe.versao;

    if (!L.rExtrai(1, "ide").empty()) {
        Tide& ide = CFe.ide;
        ide.cUF = L.rCampo(tcInt, "cUF").paraInt();
        ide.cNF = L.rCampo(tcInt, "cNF").paraInt();
        ide.modelo = L.rCampo(tcInt, "mod").paraInt();
        ide.nserieSAT = L.rCampo(tcInt, "nserieSAT").paraInt();
        ide.nCFe = L.rCampo(tcInt, "nCFe").paraInt();
        ide.setDEmi(L.rCampo(tcDatCFe, "dEmi").paraDataHora());
        ide.setHEmi(L.rCampo(tcHorCFe, "hEmi").paraDataHora());
        ide.cDV = L.rCampo(tcInt, "cDV").paraInt();
        ide.tpAmb = deTexto<TTipoAmbiente>(L.rCampo(tcStr, "tpAmb").paraTexto());
        ide.CNPJ = L.rCampo(tcEsp, "CNPJ").paraTexto();
        ide.signAC = L.rCampo(tcStr, "signAC").paraTexto();
        ide.assinaturaQRCODE = L.rCampo(tcStr, "assinaturaQRCODE").paraTexto();
        ide.numeroCaixa = L.rCampo(tcInt, "numeroCaixa").paraInt();
    }

    if (!L.rExtrai(1, "emit").empty()) {
        TEmit& emit = CFe.Emit;
        // An entry document may leave out what the model already knows.
        auto seHouver = [](std::string& campo, const std::string& lido) {
            // Blank means absent: only text with a non-blank character replaces the field, and it
            // is stored with its own spacing.
            if (!trim(lido).empty()) campo = lido;
        };
        seHouver(emit.CNPJ, L.rCampoCNPJCPF());
        seHouver(emit.xNome, L.rCampo(tcStr, "xNome").paraTexto());
        seHouver(emit.xFant, L.rCampo(tcStr, "xFant").paraTexto());
        seHouver(emit.IE, L.rCampo(tcStr, "IE").paraTexto());
        seHouver(emit.IM, L.rCampo(tcStr, "IM").paraTexto());
        // The enumerations change only when their text is non-empty, so deTexto never sees an
        // empty code here.
        std::string t = L.rCampo(tcStr, "cRegTrib").paraTexto();
        if (!t.empty()) emit.cRegTrib = deTexto<TRegTrib>(t);
        t = L.rCampo(tcStr, "cRegTribISSQN").paraTexto();
        if (!t.empty()) emit.cRegTribISSQN = deTexto<TRegTribISSQN>(t);
        t = L.rCampo(tcStr, "indRatISSQN").paraTexto();
        if (!t.empty()) emit.indRatISSQN = deTexto<TindRatISSQN>(t);

        // Unlike the fields above, the address is overwritten even with blank values once
        // enderEmit exists.
        if (!L.rExtrai(2, "enderEmit").empty()) {
            TenderEmit& e = emit.EnderEmit;
            e.xLgr = L.rCampo(tcStr, "xLgr").paraTexto();
            e.nro = L.rCampo(tcStr, "nro").paraTexto();
            e.xCpl = L.rCampo(tcStr, "xCpl").paraTexto();
            e.xBairro = L.rCampo(tcStr, "xBairro").paraTexto();
            e.xMun = L.rCampo(tcStr, "xMun").paraTexto();
            e.CEP = L.rCampo(tcInt, "CEP").paraInt();
        }
    }

    if (!L.rExtrai(1, "dest").empty()) {
        CFe.Dest.CNPJCPF = L.rCampoCNPJCPF();
        CFe.Dest.xNome = L.rCampo(tcStr, "xNome").paraTexto();
    }

    if (!L.rExtrai(1, "entrega").empty()) {
        TEntrega& e = CFe.Entrega;
        e.xLgr = L.rCampo(tcStr, "xLgr").paraTexto();
        e.nro = L.rCampo(tcStr, "nro").paraTexto();
        e.xCpl = L.rCampo(tcStr, "xCpl").paraTexto();
        e.xBairro = L.rCampo(tcStr, "xBairro").paraTexto();
        e.xMun = L.rCampo(tcStr, "xMun").paraTexto();
        e.UF = L.rCampo(tcStr, "UF").paraTexto();
    }

    // Items are cut out of the text one after the other; each is read on its own, so the cost
    // stays linear in the number of items.
    {
        // "<det nItem=", where every blank may be any white space (an indented document breaks
        // lines there) and white space may also stand before the "=".
        auto proximoDet = [](std::string_view t, std::size_t de) {
            // A "<det" counts only when at least one white-space character follows it, then nItem,
            // then optional white space and "="; "<detalhe" and "<det nItemX" are skipped, "<det\n
            // nItem = " matches.
            for (auto p = achar(t, "<det", de); p != std::string_view::npos;
                 p = achar(t, "<det", p + 1)) {
                std::size_t i = p + 4;
                while (i < t.size() && ehBrancoXML(t[i]))
                    ++i;
                if (i == p + 4 || t.substr(i, 5) != "nItem") continue;
                i += 5;
                while (i < t.size() && ehBrancoXML(t[i]))
                    ++i;
                if (i < t.size() && t[i] == '=') return p;
            }
            return std::string_view::npos;
        };
        // Items are looked for only between the first det and the start of total; with no det, no
        // total, or total before the first det, no item is read.
        const auto inicio = proximoDet(texto, 0);
        const auto fimDet = L.PosInicioTag("total");
        if (inicio != std::string::npos && fimDet != std::string::npos && fimDet > inicio) {
            // D ends where total begins, so no det or /det past that point is taken.
            const std::string_view D(texto.data(), fimDet);
            std::size_t pos = inicio;
            while (true) {
                const auto a = proximoDet(D, pos);
                if (a == std::string_view::npos) break;
                auto f = L.PosTag("/det", a);
                // f + 6 spans the length of "</det>" past f; a closing tag that would end beyond
                // D, or none at all, stops the item loop.
                if (f != std::string_view::npos && f + 6 > D.size()) f = std::string_view::npos;
                if (f == std::string_view::npos) break;
                // lerItem gets [a, f + 6), and the next search starts at that end.
                lerItem(a, f + 6);
                pos = f + 6;
            }
        }
    }

    // ICMSTot, ISSQNtot and DescAcrEntr are searched at level 2 inside total; a missing subgroup
    // leaves its part of the model as it was.
    if (!L.rExtrai(1, "total").empty()) {
        TTotal& t = CFe.Total;
        t.vCFe = L.rValor(tcDe2, "vCFe");
        t.vCFeLei12741 = L.rValor(tcDe2, "vCFeLei12741");
        if (!L.rExtrai(2, "ICMSTot").empty()) {
            TICMSTot& i = t.ICMSTot;
            i.vICMS = L.rValor(tcDe2, "vICMS");
            i.vProd = L.rValor(tcDe2, "vProd");
            i.vDesc = L.rValor(tcDe2, "vDesc");
            i.vPIS = L.rValor(tcDe2, "vPIS");
            i.vCOFINS = L.rValor(tcDe2, "vCOFINS");
            i.vPISST = L.rValor(tcDe2, "vPISST");
            i.vCOFINSST = L.rValor(tcDe2, "vCOFINSST");
            i.vOutro = L.rValor(tcDe2, "vOutro");
        }
        if (!L.rExtrai(2, "ISSQNtot").empty()) {
            TISSQNtot& i = t.ISSQNtot;
            i.vBC = L.rValor(tcDe2, "vBC");
            i.vISS = L.rValor(tcDe2, "vISS");
            i.vPIS = L.rValor(tcDe2, "vPIS");
            i.vCOFINS = L.rValor(tcDe2, "vCOFINS");
            i.vPISST = L.rValor(tcDe2, "vPISST");
            i.vCOFINSST = L.rValor(tcDe2, "vCOFINSST");
        }
        if (!L.rExtrai(2, "DescAcrEntr").empty()) {
            t.DescAcrEntr.vDescSubtot = L.rValor(tcDe2, "vDescSubtot");
            t.DescAcrEntr.vAcresSubtot = L.rValor(tcDe2, "vAcresSubtot");
        }
    }

    if (!L.rExtrai(1, "pgto").empty()) {
        // Each MP found, numbered from 1, appends a payment, so payments add to any already held
        // when the model was not cleared.
        CFe.Pagto.vTroco = L.rValor(tcDe2, "vTroco");
        for (int n = 1; !L.rExtrai(2, "MP", "", n).empty(); ++n) {
            TMPCollectionItem& mp = CFe.Pagto.New();
            mp.cMP = deTexto<TCodigoMP>(L.rCampo(tcStr, "cMP").paraTexto());
            mp.vMP = L.rValor(tcDe2, "vMP");
            mp.cAdmC = L.rCampo(tcInt, "cAdmC").paraInt();
            // cAut is read only from versao009 upward; older documents leave it unset.
            if (versao >= versao009) mp.cAut = L.rCampo(tcStr, "cAut").paraTexto();
        }
    }

    if (!L.rExtrai(1, "infAdic").empty()) {
        CFe.InfAdic.infCpl = L.rCampo(tcStr, "infCpl").paraTexto();
        // Up to versao007, obsFisco sits inside infAdic, and each one is stored twice: in
        // InfAdic.obsFisco and, as a copy, in the top-level obsFisco.
        if (versao <= versao007)
            for (int n = 1; !L.rExtrai(2, "obsFisco", "", n).empty(); ++n) {
                TobsFiscoCollectionItem& o = CFe.InfAdic.obsFisco.New();
                lerObsFisco(L, o);
                TobsFiscoCollectionItem& copia = CFe.obsFisco.New();
                copia = o;
            }
    }
    // From versao008, obsFisco is read at level 1 into the top-level list only; a version above
    // versao007 and below versao008 reads neither list.
    if (versao >= versao008)
        for (int n = 1; !L.rExtrai(1, "obsFisco", "", n).empty(); ++n)
            lerObsFisco(L, CFe.obsFisco.New());

    // Last, since lerAssinatura sets the reader's group back to the whole text.
    lerAssinatura(L, texto, CFe.signature);
    return true;
}

void TCFeR::lerItem(std::size_t inicio, std::size_t fim) {
    TLeitor& L = Leitor;
    // The item's own text, from "<det" through its closing tag, as cut by LerXml.
    const std::string_view elemento = std::string_view(L.Arquivo).substr(inicio, fim - inicio);

    // The number stands between the quotes right after "nItem=" (the document's quote character
    // unless this attribute uses the other one); white space may surround the "=".
    std::string numero;
    // Starts from the document-wide quote and switches to the one actually found after "=", e.g.
    // nItem='3' in a double-quoted document still gives "3".
    char aspas = fAspas;
    {
        // When nItem is missing, p stays npos, no quote is found and numero stays empty for
        // numeroItem to judge.
        auto p = elemento.find("nItem");
        if (p != std::string::npos) {
            p += 5;
            while (p < elemento.size() && ehBrancoXML(elemento[p]))
                ++p;
            if (p < elemento.size() && elemento[p] == '=') ++p;
            while (p < elemento.size() && ehBrancoXML(elemento[p]))
                ++p;
        }
        if (p < elemento.size() && (elemento[p] == '"' || elemento[p] == '\'')) aspas = elemento[p];
        const auto a = elemento.find(aspas, p);
        const auto f = a == std::string::npos ? a : elemento.find(aspas, a + 1);
        if (a != std::string::npos && f != std::string::npos)
            numero = elemento.substr(a + 1, f - a - 1);
    }
    // Parsed before the model is touched, so a bad number throws without appending an item.
    const int nItem = numeroItem(numero);
    // Narrows the reader to this stretch, so the level-2 and level-3 groups below come from this
    // det only.
    L.rExtraiTrecho(1, inicio, fim, "det", "det"); // the one det of this stretch

    // The values go to the item appended for this det, also when the model already had items.
    TDetCollectionItem& item = CFe.Det.New();
    item.nItem = nItem;
    item.infAdProd = L.rCampo(tcStr, "infAdProd").paraTexto();

    const Currency versao = CFe.infCFe.versao;
    // CEST is read only from versao008 upward.
    if (!L.rExtrai(2, "prod").empty()) {
        TProd& p = item.Prod;
        p.cProd = L.rCampo(tcStr, "cProd").paraTexto();
        p.cEAN = L.rCampo(tcStr, "cEAN").paraTexto();
        p.xProd = L.rCampo(tcStr, "xProd").paraTexto();
        p.NCM = L.rCampo(tcStr, "NCM").paraTexto();
        if (versao >= versao008) p.CEST = L.rCampo(tcStr, "CEST").paraTexto();
        p.CFOP = L.rCampo(tcEsp, "CFOP").paraTexto();
        p.uCom = L.rCampo(tcStr, "uCom").paraTexto();
        p.qCom = L.rCampo(tcDe4, "qCom").paraDouble();
        p.vUnCom = L.rCampo(tcDe10, "vUnCom").paraDouble();
        p.vProd = L.rValor(tcDe2, "vProd");
        p.indRegra = deTexto<TindRegra>(L.rCampo(tcStr, "indRegra").paraTexto());
        p.vDesc = L.rValor(tcDe2, "vDesc");
        p.vOutro = L.rValor(tcDe2, "vOutro");
        p.vItem = L.rValor(tcDe2, "vItem");
        p.vRatDesc = L.rValor(tcDe2, "vRatDesc");
        p.vRatAcr = L.rValor(tcDe2, "vRatAcr");
        // Derived, not read: true exactly when indRegra is irTruncamento.
        p.EhCombustivel = p.indRegra == TindRegra::irTruncamento;
        // cANP is read as a 64-bit value and narrowed to int.
        p.cANP = static_cast<int>(L.rCampo(tcInt64, "cANP").paraInt64());
        for (int n = 1; !L.rExtrai(3, "obsFiscoDet", "", n).empty(); ++n) {
            TobsFiscoDetCollectionItem& o = p.obsFiscoDet.New();
            o.xCampoDet = L.rAtributo("xCampoDet").paraTexto();
            o.xTextoDet = L.rCampo(tcStr, "xTextoDet").paraTexto();
        }
    }

    if (!L.rExtrai(2, "imposto").empty()) {
        TImposto& imp = item.Imposto;
        imp.vItem12741 = L.rValor(tcDe2, "vItem12741");
        // Each tax subgroup is level 3 inside imposto; an absent one leaves that tax as the new
        // item holds it.
        if (!L.rExtrai(3, "ICMS").empty()) {
            TICMS& i = imp.ICMS;
            i.orig = deTexto<TOrigemMercadoria>(L.rCampo(tcStr, "Orig").paraTexto());
            i.CST = deTexto<TCSTIcms>(L.rCampo(tcStr, "CST").paraTexto());
            i.CSOSN = deTexto<TCSOSNIcms>(L.rCampo(tcInt, "CSOSN").paraTexto());
            i.pICMS = L.rValor(tcDe2, "pICMS");
            i.vICMS = L.rValor(tcDe2, "vICMS");
        }
        if (!L.rExtrai(3, "PIS").empty()) {
            TPIS& i = imp.PIS;
            i.CST = deTexto<TCstPis>(L.rCampo(tcStr, "CST").paraTexto());
            i.vBC = L.rValor(tcDe2, "vBC");
            i.pPIS = L.rValor(tcDe4, "pPIS");
            i.vPIS = L.rValor(tcDe2, "vPIS");
            i.qBCProd = L.rValor(tcDe4, "qBCProd");
            i.vAliqProd = L.rValor(tcDe4, "vAliqProd");
        }
        if (!L.rExtrai(3, "PISST").empty()) {
            TPISST& i = imp.PISST;
            // PISST and COFINSST use the same tag names as PIS and COFINS, found only inside their
            // own group.
            i.vBc = L.rValor(tcDe2, "vBC");
            i.pPis = L.rValor(tcDe4, "pPIS");
            i.qBCProd = L.rValor(tcDe4, "qBCProd");
            i.vAliqProd = L.rValor(tcDe4, "vAliqProd");
            i.vPIS = L.rValor(tcDe2, "vPIS");
        }
        if (!L.rExtrai(3, "COFINS").empty()) {
            TCOFINS& i = imp.COFINS;
            i.CST = deTexto<TCstCofins>(L.rCampo(tcStr, "CST").paraTexto());
            i.vBC = L.rValor(tcDe2, "vBC");
            i.pCOFINS = L.rValor(tcDe4, "pCOFINS");
            i.qBCProd = L.rValor(tcDe4, "qBCProd");
            i.vAliqProd = L.rValor(tcDe4, "vAliqProd");
            i.vCOFINS = L.rValor(tcDe2, "vCOFINS");
        }
        if (!L.rExtrai(3, "COFINSST").empty()) {
            TCOFINSST& i = imp.COFINSST;
            i.vBC = L.rValor(tcDe2, "vBC");
            i.pCOFINS = L.rValor(tcDe4, "pCOFINS");
            i.qBCProd = L.rValor(tcDe4, "qBCProd");
            i.vAliqProd = L.rValor(tcDe4, "vAliqProd");
            i.vCOFINS = L.rValor(tcDe2, "vCOFINS");
        }
        if (!L.rExtrai(3, "ISSQN").empty()) {
            TISSQN& i = imp.ISSQN;
            i.vDeducISSQN = L.rValor(tcDe2, "vDeducISSQN");
            i.vBC = L.rValor(tcDe2, "vBC");
            i.vAliq = L.rValor(tcDe2, "vAliq");
            i.vISSQN = L.rValor(tcDe2, "vISSQN");
            i.cMunFG = L.rCampo(tcInt, "cMunFG").paraInt();
            i.cListServ = L.rCampo(tcStr, "cListServ").paraTexto();
            i.cServTribMun = L.rCampo(tcStr, "cServTribMun").paraTexto();
            i.cNatOp = L.rCampo(tcInt, "cNatOp").paraInt();
            i.indIncFisc = deTexto<TindIncentivo>(L.rCampo(tcInt, "indIncFisc").paraTexto());
        }
    }
}

void TCFe::SetXMLString(const std::string& AValue) {
    TCFeR leitor(*this);
    // true drops the XML declaration from the text read; the cancellation reader keeps it.
    leitor.Leitor.Arquivo = xmlParaTexto(AValue, true);
    lerGuardando(AValue, [&] { leitor.LerXml(); });
}

} // namespace orv
