#pragma once
// The smallest sale the emulator authorises: one item of 10.00 paid in cash, Simples Nacional.

#include "sat/OrvSAT.h"

inline void preencherVendaSimples(orv::TOrvSAT& sat) {
    using namespace orv;
    sat.InicializaCFe();
    auto& det = sat.CFe().Det.New();
    det.nItem = 1;
    det.Prod.cProd = "0001";
    det.Prod.xProd = "CAFÉ TORRADO 500G";
    det.Prod.CFOP = "5102";
    det.Prod.uCom = "UN";
    det.Prod.qCom = 1;
    det.Prod.vUnCom = 10;
    det.Imposto.ICMS.CSOSN = TCSOSNIcms::csosn102;
    det.Imposto.PIS.CST = TCstPis::pis49;
    det.Imposto.COFINS.CST = TCstCofins::cof49;
    auto& mp = sat.CFe().Pagto.New();
    mp.cMP = TCodigoMP::mpDinheiro;
    mp.vMP = Currency(10);
}
