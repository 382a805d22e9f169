// Amounts near the fixed-point limit (fuzz findings): the readers report an amount outside the
// range as an error that names the element, the generator's conversions say "does not
// convert", and the writer compares sums of two such amounts without overflowing.

#include "cfe/CFe.h"
#include "cfe/CFeCanc.h"
#include "cfe/Gerador.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace orv;

namespace {

// Returns the message of a runtime_error, a prefixed message for any other std::exception, or
// "(sem erro)" when nothing is thrown. runtime_error is caught first because it derives from
// std::exception.
std::string erroDe(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("outra exceção: ") + e.what();
    }
    return "(sem erro)";
}

TEST(Faixa, ReadersRejectAnAmountOutsideTheRangeNamingTheElement) {
    const std::string venda =
        "<CFe><infCFe versaoDadosEnt=\"0.08\"><total><vCFe>1e15</vCFe></total>"
        "</infCFe></CFe>";
    TCFe cfe;
    // Amounts keep four decimals in an int64, so the largest is about 922337203685477.58. Here
    // 1e15 is past it and -922337203685478 is below the smallest, so each read fails and names its
    // element.
    EXPECT_EQ(erroDe([&] { cfe.SetXMLString(venda); }), "Valor fora da faixa em <vCFe>: \"1e15\"");
    const std::string tot = "<CFe><infCFe versaoDadosEnt=\"0.08\"><total><ICMSTot>"
                            "<vProd>-922337203685478</vProd></ICMSTot></total></infCFe></CFe>";
    EXPECT_EQ(erroDe([&] { cfe.SetXMLString(tot); }),
              "Valor fora da faixa em <vProd>: \"-922337203685478\"");
    EXPECT_EQ(erroDe([&] { cfe.SetXMLString("<CFe><infCFe versao=\"1e300\"></infCFe></CFe>"); }),
              "Valor fora da faixa em <infCFe versao>: \"1e300\"");

    TCFeCanc canc;
    EXPECT_EQ(erroDe([&] {
                  canc.SetXMLString(
                      "<CFeCanc><infCFe><total><vCFe>-1e15</vCFe></total></infCFe></CFeCanc>");
              }),
              "Valor fora da faixa em <vCFe>: \"-1e15\"");

    // The largest amounts still read.
    cfe.SetXMLString("<CFe><infCFe versaoDadosEnt=\"0.08\"><total><vCFe>922337203685476.5</vCFe>"
                     "</total></infCFe></CFe>");
    // 922337203685476.5 is just inside the range and reads exactly.
    EXPECT_EQ(cfe.Total.vCFe.paraTexto(2), "922337203685476.50");
}

TEST(Faixa, VariantConversionsSayWhenAnAmountDoesNotFit) {
    bool ok = true;
    // A failed conversion returns an empty Currency and clears ok, instead of throwing.
    EXPECT_EQ(TVariante(1000000000000000LL).paraCurrency(&ok), Currency());
    EXPECT_FALSE(ok);
    EXPECT_EQ(TVariante(1e300).paraCurrency(&ok), Currency());
    EXPECT_FALSE(ok);
    EXPECT_EQ(TVariante("1e15").paraCurrency(&ok), Currency());
    EXPECT_FALSE(ok);
    // 922337203685477 is still under the limit of about 922337203685477.58.
    EXPECT_EQ(TVariante(922337203685477LL).paraCurrency(&ok), Currency(922337203685477LL));
    EXPECT_TRUE(ok);
    // The raw value is scaled by 10000, so 12.5 gives 125000.
    EXPECT_EQ(TVariante("12.5").paraCurrency(&ok), Currency::deRaw(125000));
    EXPECT_TRUE(ok);
}

TEST(Faixa, WriterComparesSumsOfLargeAmountsExactly) {
    TCFe c;
    // A raw value of 800 is 0.08.
    c.infCFe.versaoDadosEnt = Currency::deRaw(800);
    auto& d = c.Det.New();
    d.nItem = 1;
    d.Prod.cProd = "1";
    d.Prod.xProd = "P";
    d.Prod.CFOP = "5102";
    d.Prod.uCom = "UN";
    d.Prod.qCom = 1;
    d.Prod.vUnCom = 1;
    // Two of these add up to 1e15, past the limit, so any sum the writer forms must avoid the
    // fixed-point overflow.
    const Currency grande = Currency::deDouble(5e14);
    d.Imposto.PIS.CST = TCstPis::pis99;
    d.Imposto.PIS.qBCProd = grande;
    d.Imposto.PIS.vAliqProd = grande;
    d.Imposto.PIS.vBC = grande;
    d.Imposto.PIS.pPIS = grande;
    d.Imposto.PISST.qBCProd = grande;
    d.Imposto.PISST.vAliqProd = grande;
    d.Imposto.COFINS.CST = TCstCofins::cof99;
    d.Imposto.COFINS.qBCProd = grande;
    d.Imposto.COFINS.vAliqProd = grande;
    d.Imposto.COFINSST.qBCProd = grande;
    d.Imposto.COFINSST.vAliqProd = grande;
    std::string xml;
    ASSERT_EQ(erroDe([&] { xml = c.GerarXML(true); }), "(sem erro)");
    // By quantity: qBCProd and vAliqProd, not the base and rate.
    const std::string porQuantidade =
        "<qBCProd>500000000000000.0000</qBCProd><vAliqProd>500000000000000.0000</vAliqProd>";
    for (const std::string grupo :
         {"<PISOutr><CST>99</CST>", "<PISST>", "<COFINSOutr><CST>99</CST>", "<COFINSST>"})
        EXPECT_NE(xml.find(grupo + porQuantidade), std::string::npos) << grupo << "\n" << xml;
}

} // namespace
