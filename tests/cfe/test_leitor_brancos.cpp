// Start tags spread over lines, as some devices indent their authorised documents: white space
// after the tag name and between attributes is any of blank, tab, CR and LF.

#include "cfe/CFe.h"
#include "cfe/CFeCanc.h"
#include "cfe/Leitor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace orv;

namespace {

std::string lerBytes(const std::string& nome) {
    std::ifstream f(std::string(ORVANE_TEST_DATA) + "/" + nome, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The document indented with CR LF between elements and every attribute on a line of its own
// ("<infCFe" CR LF TAB "Id=..."); text content is left alone.
std::string espalhar(const std::string& xml) {
    std::string r;
    bool tag = false, aspas = false;
    char qual = 0;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        const char c = xml[i];
        if (tag && !aspas && c == ' ') {
            r += "\r\n\t";
            continue;
        }
        r += c;
        if (tag && (c == '"' || c == '\'')) {
            if (!aspas)
                qual = c, aspas = true;
            else if (c == qual)
                aspas = false;
        } else if (c == '<') {
            tag = true;
        } else if (c == '>' && !aspas) {
            tag = false;
            if (i + 1 < xml.size() && xml[i + 1] == '<') r += "\r\n  ";
        }
    }
    return r;
}

TEST(LeitorBrancos, GroupsAndAttributesAfterAnyWhiteSpace) {
    TLeitor l;
    l.Arquivo = "<CFe>\r\n <infCFe\r\n\tId=\"CFe123\"\n\tversao\t=\r\n'0.08' >\r\n"
                "  <det\tnItem=\"1\"><prod/></det>\n  <det\r\n nItem=\"2\">x</det>\n"
                "  <obsFisco\nxCampo=\"a\"><xTexto>t</xTexto></obsFisco>\r\n </infCFe>\r\n</CFe>";
    ASSERT_FALSE(l.rExtrai(1, "infCFe").empty());
    EXPECT_EQ(l.rAtributo("Id").paraTexto(), "CFe123");
    EXPECT_EQ(l.rAtributo("versao").paraTexto(), "0.08");
    EXPECT_EQ(l.rAtributo("Id=").paraTexto(), "CFe123");
    EXPECT_EQ(l.rExtrai(2, "det nItem=\"2\"", "det", 2), "<det\r\n nItem=\"2\">x</det>");
    EXPECT_EQ(l.rExtrai(2, "det nItem=\"1\"", "det"), "<det\tnItem=\"1\"><prod/></det>");
    ASSERT_FALSE(l.rExtrai(2, "obsFisco").empty());
    EXPECT_EQ(l.rAtributo("xCampo").paraTexto(), "a");
    // A longer name that merely begins the same is still another element.
    l.Arquivo = "<infCFeX\nId=\"1\"></infCFe>";
    EXPECT_EQ(l.rExtrai(1, "infCFe"), "");
}

TEST(LeitorBrancos, IndentedSaleAndCancellationReadAsTheirCompactForms) {
    for (const char* nome : {"cfe_autorizado.xml", "canc_autorizado.xml"}) {
        const std::string compacto = lerBytes(nome);
        const std::string indentado = espalhar(compacto);
        ASSERT_NE(indentado.find("<infCFe\r\n\tId=\"CFe"), std::string::npos) << indentado;
        if (std::string(nome) == "cfe_autorizado.xml") {
            TCFe a, b;
            a.SetXMLString(compacto);
            b.SetXMLString(indentado);
            EXPECT_EQ(b.infCFe.ID, "35240311111111000191590000123450001234567893");
            EXPECT_EQ(b.infCFe.versao, Currency::deRaw(800));
            EXPECT_EQ(b.Det.Count(), a.Det.Count());
            EXPECT_EQ(b.GerarXML(false), a.GerarXML(false));
        } else {
            TCFeCanc a, b;
            a.SetXMLString(compacto);
            b.SetXMLString(indentado);
            EXPECT_EQ(b.infCFe.ID, "35240311111111000191590000123460001234567810");
            EXPECT_EQ(b.infCFe.chCanc, "CFe35240311111111000191590000123450001234567893");
            EXPECT_DOUBLE_EQ(b.infCFe.versao, 0.08);
            EXPECT_EQ(b.GerarXML(false), a.GerarXML(false));
        }
    }
}

} // namespace
