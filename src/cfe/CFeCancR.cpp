/*
 * Reads a cancellation document's text into a TCFeCanc model. LerXml clears the model, then
 * narrows the reader group by group with rExtrai and copies each field. A group absent from the
 * text leaves its part of the model cleared. SetXMLString decodes the raw bytes with xmlParaTexto,
 * keeping the declaration, and runs the read through lerGuardando.
 */
#include "cfe/CFeCancR.h"

#include "cfe/ArquivoXML.h"
#include "cfe/CFeR.h"
#include "support/Texto.h"

namespace orv {

bool TCFeCancR::LerXml() {
    TLeitor& L = Leitor;
    TCFeCanc& c = CFeCanc;
    // A copy of the full text, because the signature is read at the end from the whole document
    // rather than from the last narrowed group.
    const std::string texto = L.Arquivo;
    c.Clear();

    if (!L.rExtrai(1, "infCFe").empty()) {
        // Upper-casing and then removing "CFE" leaves only what follows the prefix, e.g. an Id
        // "CFe12345" gives "12345".
        c.infCFe.ID = substituirTudo(maiusculas(L.rAtributo("Id").paraTexto()), "CFE", "");
        bool ok = false;
        const std::string versao = L.rAtributo("versao").paraTexto();
        const double v = lerDecimal(versao, &ok);
        // A missing, blank or unparsable version is stored as 0.
        c.infCFe.versao = ok && !trim(versao).empty() ? v : 0;
        c.infCFe.chCanc = L.rAtributo("chCanc").paraTexto();
        // In an authorised cancellation these stand before ide.
        c.infCFe.setDEmi(L.rCampo(tcDatCFe, "dEmi").paraDataHora());
        c.infCFe.setHEmi(L.rCampo(tcHorCFe, "hEmi").paraDataHora());
    }

    if (!L.rExtrai(1, "ide").empty()) {
        canc::Tide& ide = c.ide;
        ide.cUF = L.rCampo(tcInt, "cUF").paraInt();
        ide.cNF = L.rCampo(tcInt, "cNF").paraInt();
        ide.modelo = L.rCampo(tcInt, "mod").paraInt();
        ide.nserieSAT = L.rCampo(tcInt, "nserieSAT").paraInt();
        ide.nCFe = L.rCampo(tcInt, "nCFe").paraInt();
        ide.setDEmi(L.rCampo(tcDatCFe, "dEmi").paraDataHora());
        ide.setHEmi(L.rCampo(tcHorCFe, "hEmi").paraDataHora());
        ide.cDV = L.rCampo(tcInt, "cDV").paraInt();
        ide.CNPJ = L.rCampo(tcEsp, "CNPJ").paraTexto();
        ide.signAC = L.rCampo(tcStr, "signAC").paraTexto();
        ide.assinaturaQRCODE = L.rCampo(tcStr, "assinaturaQRCODE").paraTexto();
        ide.numeroCaixa = L.rCampo(tcInt, "numeroCaixa").paraInt();
    }

    if (!L.rExtrai(1, "emit").empty()) {
        canc::TEmit& e = c.Emit;
        e.CNPJ = L.rCampoCNPJCPF();
        e.xNome = L.rCampo(tcStr, "xNome").paraTexto();
        e.xFant = L.rCampo(tcStr, "xFant").paraTexto();
        e.IE = L.rCampo(tcStr, "IE").paraTexto();
        e.IM = L.rCampo(tcStr, "IM").paraTexto();
        if (!L.rExtrai(2, "enderEmit").empty()) {
            TenderEmit& a = e.EnderEmit;
            a.xLgr = L.rCampo(tcStr, "xLgr").paraTexto();
            a.nro = L.rCampo(tcStr, "nro").paraTexto();
            a.xCpl = L.rCampo(tcStr, "xCpl").paraTexto();
            a.xBairro = L.rCampo(tcStr, "xBairro").paraTexto();
            a.xMun = L.rCampo(tcStr, "xMun").paraTexto();
            a.CEP = L.rCampo(tcInt, "CEP").paraInt();
        }
    }

    // Only the buyer's CNPJ or CPF is taken from dest.
    if (!L.rExtrai(1, "dest").empty()) c.Dest.CNPJCPF = L.rCampoCNPJCPF();

    if (!L.rExtrai(1, "total").empty()) c.Total.vCFe = L.rValor(tcDe2, "vCFe");

    // obsFisco occurrences are numbered from 1, and the loop stops at the first n that rExtrai
    // does not find.
    if (!L.rExtrai(1, "infAdic").empty())
        for (int n = 1; !L.rExtrai(2, "obsFisco", "", n).empty(); ++n)
            lerObsFisco(L, c.InfAdic.obsFisco.New());

    // Read last: lerAssinatura sets the reader's group back to the whole text, which undoes the
    // narrowing done above.
    lerAssinatura(L, texto, c.signature);
    return true;
}

namespace canc {

// The request this system writes declares UTF-8 and is UTF-8, so a text that declares UTF-8 is
// decoded as such (Windows-1252 when it is not valid UTF-8); any other text is Windows-1252.
void TCFeCanc::SetXMLString(const std::string& AValue) {
    TCFeCancR leitor(*this);
    // false keeps the XML declaration in the text read; TCFe::SetXMLString passes true and removes
    // it.
    leitor.Leitor.Arquivo = xmlParaTexto(AValue, false);
    // lerGuardando gets the undecoded bytes AValue together with the read to run.
    lerGuardando(AValue, [&] { leitor.LerXml(); });
}

} // namespace canc
} // namespace orv
