// The content proof of a recovered sale: the authorised coupon holds the very sale of the entry
// document that was sent, or it is not taken for it.

#include "cfe/CFe.h"
#include "fiscal/Voo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace orv;

TEST(Voo, ACouponProvesOnlyTheSaleWhoseEntryItHolds) {
    std::ifstream f(std::string(ORVANE_TEST_DATA) + "/cfe_autorizado.xml", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    TCFe autorizado;
    autorizado.SetXMLString(ss.str());
    TCFe copia;
    copia.SetXMLString(ss.str());
    // The entry is written from an independent copy of the authorised coupon, and the baseline
    // check proves that an unchanged entry is accepted before any mutation.
    const std::string entrada = copia.GerarXML(true);
    ASSERT_TRUE(mesmaVenda(autorizado, entrada));

    struct Caso {
        const char* nome;
        const char* de;
        const char* para;
    };
    const Caso casos[] = {
        {"quantidade", "<qCom>([^<]*)</qCom>", "<qCom>99.0000</qCom>"},
        {"preço", "<vUnCom>([^<]*)</vUnCom>", "<vUnCom>0.01</vUnCom>"},
        {"produto", "<xProd>([^<]*)</xProd>", "<xProd>OUTRO</xProd>"},
        {"comprador", "<CPF>([^<]*)</CPF>", "<CPF>52998224725</CPF>"},
        {"pagamento", "<vMP>([^<]*)</vMP>", "<vMP>1.00</vMP>"},
        {"observação", "<infCpl>([^<]*)</infCpl>", "<infCpl>outra</infCpl>"},
        {"um item a menos", "<det nItem=\"3\">.*?</det>", ""},
        {"não é um documento", ".*", "lixo"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // format_first_only changes only the first match, so each case alters a single field. The
        // lazy ".*?" removes item 3 alone.
        const std::string outra = std::regex_replace(entrada, std::regex(c.de), c.para,
                                                     std::regex_constants::format_first_only);
        // A pattern that matched nothing would leave the entry as it was, and the refusal below
        // would then prove nothing.
        ASSERT_NE(outra, entrada);
        EXPECT_FALSE(mesmaVenda(autorizado, outra));
    }
}
