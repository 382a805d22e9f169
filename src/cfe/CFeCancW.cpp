/*
 * Writes a TCFeCanc model as cancellation XML through the Gerador's text. GerarXml opens CFeCanc
 * and infCFe, then lets the group writers append ide, emit, dest, total and infAdic in that order.
 * It then closes infCFe and adds the signature inside CFeCanc when asked. completo() chooses
 * between a complete document and a shorter one in which most fields are skipped and emit is an
 * empty group. TCFeCanc::GerarXML applies the model's options, runs the writer and keeps the
 * result in fXMLOriginal.
 */
#include "cfe/CFeCancW.h"

#include "support/Formatacao.h"
#include "support/Texto.h"

#include <cmath>

namespace orv {

using namespace escritor;

bool TCFeCancW::GerarXml(bool apenasTagsAplicacao) {
    iniciar(apenasTagsAplicacao, DECLARACAO_UTF8);
    TGerador& g = Gerador;
    const canc::TInfCFe& inf = CFeCanc.infCFe;
    // With indentation on, a line break goes in before the first group.
    if (g.Opcoes.IdentarXML) g.ArquivoFormatoXML += "\r\n";

    g.wGrupo("CFeCanc");
    // Only the complete form carries versao and Id; both forms carry chCanc.
    if (completo())
        g.wGrupo("infCFe versao=\"" + formatarDecimal(inf.versao, 2) + "\"  Id=\"" + escaparXML(inf.ID) +
                     "\"  chCanc=\"" + escaparXML(inf.chCanc) + "\"",
                 "A01");
    else
        g.wGrupo("infCFe chCanc=\"" + escaparXML(inf.chCanc) + "\"", "A01");
    if (completo()) {
        g.wCampo(tcDatCFe, "A07", "dEmi", 10, 10, 0, inf.dEmi());
        g.wCampo(tcHorCFe, "A08", "hEmi", 8, 8, 0, inf.hEmi());
    }
    gerarIde();
    gerarEmit();
    gerarDest();
    gerarTotal();
    gerarInfAdic();
    g.wGrupo("/infCFe");
    // The signature is written after infCFe closes and before CFeCanc closes, with inf.ID passed
    // as its reference.
    if (deveGerarAssinatura(Opcoes.GerarTagAssinatura, CFeCanc.signature))
        escreverAssinatura(g, CFeCanc.signature, inf.ID);
    g.wGrupo("/CFeCanc");
    // Success means no alert was raised while writing; the text is produced either way.
    return g.ListaDeAlertas.empty();
}

void TCFeCancW::gerarIde() {
    TGerador& g = Gerador;
    const canc::Tide& ide = CFeCanc.ide;
    const int F = completo() ? 1 : -1;  // complete document only: required, else skipped
    g.wGrupo("ide", "B01");
    g.wCampo(tcInt, "B02", "cUF", 2, 2, F, ide.cUF);
    // The UF code is checked only in the complete form; an invalid one adds an alert, so GerarXml
    // returns false, but the field is still written.
    if (completo() && !ufIbgeValida(ide.cUF)) g.wAlerta("B02", "cUF", "", ERR_MSG_INVALIDO);
    // cNF is written as text padded to six digits, e.g. 42 as "000042".
    g.wCampo(tcStr, "B03", "cNF", 6, 6, F, inteiroComZeros(ide.cNF, 6));
    g.wCampo(tcInt, "B04", "mod", 2, 2, F, ide.modelo);
    g.wCampo(tcInt, "B05", "nserieSAT", 9, 9, F, ide.nserieSAT);
    g.wCampo(tcInt, "B06", "nCFe", 6, 6, F, ide.nCFe);
    g.wCampo(tcDatCFe, "B07", "dEmi", 10, 10, F, ide.dEmi());
    // hEmi takes 0 rather than 1 in the complete form, while signAC and numeroCaixa below always
    // take 1, so those two appear in both forms.
    g.wCampo(tcHorCFe, "B08", "hEmi", 8, 8, completo() ? 0 : -1, ide.hEmi());
    g.wCampo(tcInt, "B09", "cDV", 1, 1, F, ide.cDV);
    // The emitter's CNPJ does not depend on F and is written in both forms.
    g.wCampoCNPJCPF("B10", "B10", ide.CNPJ, true, true);
    g.wCampo(tcStr, "B11", "signAC", 344, 344, 1, ide.signAC);
    g.wCampo(tcStr, "B12", "assinaturaQRCODE", 441, 441, F, ide.assinaturaQRCODE);
    g.wCampo(tcInt, "B13", "numeroCaixa", 3, 3, 1, ide.numeroCaixa);
    g.wGrupo("/ide");
}

void TCFeCancW::gerarEmit() {
    TGerador& g = Gerador;
    g.wGrupo("emit", "C01");
    // In the shorter form only the empty emit group is written.
    if (completo()) {
        const canc::TEmit& e = CFeCanc.Emit;
        const TenderEmit& a = e.EnderEmit;
        g.wCampoCNPJCPF("C02", "C02a", e.CNPJ, true, true);
        g.wCampo(tcStr, "C03", "xNome", 1, 60, 1, e.xNome);
        g.wCampo(tcStr, "C04", "xFant", 1, 60, 0, e.xFant);
        g.wGrupo("enderEmit", "C05");
        g.wCampo(tcStr, "C06", "xLgr", 2, 60, 1, a.xLgr);
        // nro passes through ajustarNro, controlled by the AjustarTagNro option.
        g.wCampo(tcStr, "C07", "nro", 1, 60, 1, ajustarNro(a.nro, Opcoes.AjustarTagNro));
        g.wCampo(tcStr, "C08", "xCpl", 1, 60, 0, a.xCpl);
        g.wCampo(tcStr, "C09", "xBairro", 2, 60, 1, a.xBairro);
        g.wCampo(tcStr, "C10", "xMun", 2, 60, 1, a.xMun);
        g.wCampo(tcInt, "C11", "CEP", 8, 8, 1, a.CEP);
        g.wGrupo("/enderEmit");
        g.wCampo(tcStrOrig, "C12", "IE", 2, 14, 1, ieParaEscrita(e.IE));
        g.wCampo(tcStr, "C13", "IM", 1, 15, 0, e.IM);
    }
    g.wGrupo("/emit");
}

void TCFeCancW::gerarDest() {
    Gerador.wGrupo("dest", "E01");
    // Requests for coupons of layout 0.07 or later carry no buyer.
    const bool anterior007 = std::lround(CFeCanc.infCFe.versao * 100) < 7;
    if (completo() || anterior007)
        Gerador.wCampoCNPJCPF("E02", "E03", CFeCanc.Dest.CNPJCPF, false, true);
    Gerador.wGrupo("/dest");
}

void TCFeCancW::gerarTotal() {
    Gerador.wGrupo("total", "W01");
    // Required in the complete form, skipped otherwise, which leaves total empty.
    Gerador.wCampo(tcDe2, "W11", "vCFe", 1, 15, completo() ? 1 : -1, CFeCanc.Total.vCFe);
    Gerador.wGrupo("/total");
}

void TCFeCancW::gerarInfAdic() {
    const TobsFiscoCollection& obs = CFeCanc.InfAdic.obsFisco;
    // No obsFisco means no infAdic group at all, in either form.
    if (obs.Count() == 0) return;
    Gerador.wGrupo("infAdic", "Z01");
    // The count is checked against the limit of 10 in both forms, although the items themselves
    // are written only in the complete one.
    alertarOcorrencias(Gerador, "Z04", "obsFisco", obs.Count(), 10);
    if (completo())
        for (const auto& o : obs) escreverObsFisco(Gerador, o, "Z04", "Z05");
    Gerador.wGrupo("/infAdic");
}

namespace canc {

// The writer's text limited to what the ANSI code page holds. It declares UTF-8, so it stays
// UTF-8: with folding on (the system's setting) it is ASCII and both encodings agree, and with
// folding off accented letters are not stored as bytes that contradict the declaration.
std::string TCFeCanc::GerarXML(bool ApenasTagsAplicacao) {
    TCFeCancW w(*this);
    aplicarOpcoes(w.Gerador.Opcoes);
    w.GerarXml(ApenasTagsAplicacao);
    std::string& texto = w.Gerador.ArquivoFormatoXML;
    // ASCII text is moved as it is; otherwise the round trip through utf8ParaAnsi and ansiParaUtf8
    // keeps only what the ANSI code page holds and leaves the result UTF-8.
    const bool ascii = ehAscii(texto);
    fXMLOriginal = ascii ? std::move(texto) : ansiParaUtf8(utf8ParaAnsi(texto));
    // Returned by value, so the caller gets a copy while fXMLOriginal keeps the last generated
    // text.
    return fXMLOriginal;
}

} // namespace canc

} // namespace orv
