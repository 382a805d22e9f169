/*
 * Tests the tag reader against whole fragments of text. A reader gets its text in Arquivo and the
 * group it reads fields from in Grupo, then answers typed reads from rCampo and rValor, group
 * extraction from rExtrai, and attribute lookups from rAtributo. rExtrai replaces Grupo with what
 * it finds, so later rCampo calls read inside that group, and an empty result leaves nothing to
 * read. Bad dates raise runtime_error naming the tag and its content, while bad numbers quietly
 * read as 0. The last test checks that the exact amount reader agrees with Currency::deDouble over
 * fixed and random texts.
 */
#include "cfe/Leitor.h"

#include "support/DataHora.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

using namespace orv;

namespace {

TLeitor leitorDe(const std::string& grupo) {
    TLeitor l;
    l.Arquivo = grupo;
    l.Grupo = grupo;
    return l;
}

} // namespace

TEST(Leitor, ReadsTextsAndNumbers) {
    const struct {
        const char* grupo;
        TTipoCampo tipo;
        // Several cases show how fields are read. "1.234,50" and "1,234.56" give the same kind of
        // number, so either separator can mark thousands. Text that is not a number, or a missing
        // tag, gives 0 rather than an error. "&amp;lt;" comes out as "<", so entities are decoded
        // twice. Tag names match without regard to case, and text is trimmed. CDATA content is
        // kept as written. An integer field drops the minus sign.
        const char* tag;
        TVariante esperado;
    } casos[] = {
        {"<total><vCFe>1.234,50</vCFe></total>", tcDe2, "vCFe", 1234.5},
        {"<total><vCFe>1,234.56</vCFe></total>", tcDe2, "vCFe", 1234.56},
        {"<total><vCFe> 10.5 </vCFe></total>", tcDe2, "vCFe", 10.5},
        {"<total><vCFe>abc</vCFe></total>", tcDe2, "vCFe", 0.0},
        {"<total></total>", tcDe2, "vCFe", 0.0},
        {"<emit><xNome>A &amp;lt; B</xNome></emit>", tcStr, "xNome", "A < B"},
        {"<emit><xNome>&quot;x&quot; &#39;y&#39; &gt;</xNome></emit>", tcStr, "xNome",
         "\"x\" 'y' >"},
        {"<emit><xNome>Ol&#xE1;</xNome></emit>", tcStr, "xNome", "Olá"},
        {"<emit><xNome>&#xZZ;</xNome></emit>", tcStr, "xNome", "ZZ"},
        {"<emit><xNome><![CDATA[a &amp; <b>]]></xNome></emit>", tcStr, "xNome", "a &amp; <b>"},
        {"<emit><XNOME> caixa </XNOME></emit>", tcStr, "xNome", "caixa"},
        {"<emit><xNome a=\"1\">atributo</xNome></emit>", tcStr, "xNome", "atributo"},
        {"<emit><xNome/></emit>", tcStr, "xNome", ""},
        {"<ISSQN><cMunFG>-3550308</cMunFG></ISSQN>", tcInt, "cMunFG", 3550308LL},
        {"<ISSQN><cMunFG>x</cMunFG></ISSQN>", tcInt, "cMunFG", 0LL},
        {"<ISSQN></ISSQN>", tcInt, "cMunFG", 0LL},
        {"<prod><cANP>210203001</cANP></prod>", tcInt64, "cANP", 210203001LL},
        {"<prod><CFOP> 5102 </CFOP></prod>", tcEsp, "CFOP", "5102"},
    };
    for (const auto& c : casos) {
        TLeitor l = leitorDe(c.grupo);
        // Compares the read variant with the expected value and type from the table.
        EXPECT_EQ(l.rCampo(c.tipo, c.tag), c.esperado) << c.grupo;
    }
}

TEST(Leitor, ReadsDatesAndTimes) {
    const struct {
        const char* conteudo;
        TTipoCampo tipo;
        TDateTime esperado;
    } casos[] = {
        {"20240305", tcDatCFe, codificarData(2024, 3, 5)},
        {"143015", tcHorCFe, codificarHora(14, 30, 15)},
        {"2024-03-05", tcDat, codificarData(2024, 3, 5)},
        {"14:30:15", tcHor, codificarHora(14, 30, 15)},
        {"05/03/2024", tcDatVcto, codificarData(2024, 3, 5)},
        {"05032024", tcDatBol, codificarData(2024, 3, 5)},
        {"20240305143015", tcDatHorCFe, codificarDataHora(2024, 3, 5, 14, 30, 15)},
        {"2024-03-05T14:30:15", tcDatHor, codificarDataHora(2024, 3, 5, 14, 30, 15)},
        {"05/03/2024 14:30", tcDatHor, codificarDataHora(2024, 3, 5, 14, 30, 0)},
        {"05/03/202414:30:15", tcDatHor, codificarDataHora(2024, 3, 5, 14, 30, 15)},
        {"", tcDatCFe, 0},
    };
    for (const auto& c : casos) {
        TLeitor l = leitorDe(std::string("<ide><d>") + c.conteudo + "</d></ide>");
        // Compared as doubles, so a date and a date-time match on their numeric value; an empty
        // field gives 0.
        EXPECT_DOUBLE_EQ(l.rCampo(c.tipo, "d").paraDouble(), c.esperado) << c.conteudo;
    }
}

TEST(Leitor, MalformedDatesNameTheTagAndContent) {
    const struct {
        const char* conteudo;
        TTipoCampo tipo;
    } casos[] = {
        {"20241305", tcDatCFe}, {"2024O305", tcDatCFe}, {"2024035", tcDatCFe},
        {"256000", tcHorCFe},   {"2024-02-30", tcDat},  {"12:3x:00", tcHor},
    };
    for (const auto& c : casos) {
        TLeitor l = leitorDe(std::string("<ide><dEmi>") + c.conteudo + "</dEmi></ide>");
        try {
            l.rCampo(c.tipo, "dEmi");
            ADD_FAILURE() << "no error for " << c.conteudo;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Data/hora inválida na tag <dEmi>: \"") + c.conteudo + "\"");
        }
    }
    TLeitor l = leitorDe("<ide><x>1</x></ide>");
    // A field of this type throws even on "1".
    EXPECT_THROW(l.rCampo(tcBoolStr, "x"), std::runtime_error);
}

TEST(Leitor, StopTagAndIntegerDecimals) {
    TLeitor l = leitorDe("<g><CNPJ>1</CNPJ><det><CNPJ>2</CNPJ></det></g>");
    // The search stops at the "det" tag, so only the CNPJ before it counts.
    EXPECT_EQ(l.rCampo(tcStr, "CNPJ", "det").paraTexto(), "1");
    TLeitor m = leitorDe("<g><det></det><CNPJ>2</CNPJ></g>");
    // Here "det" comes first, so nothing is found before the stop.
    EXPECT_EQ(m.rCampo(tcStr, "CNPJ", "det").paraTexto(), "");
    EXPECT_EQ(m.rCampoCNPJCPF(), "2");
    TLeitor cpf = leitorDe("<dest><CNPJ></CNPJ><CPF>11144477735</CPF></dest>");
    // An empty CNPJ falls through to the CPF.
    EXPECT_EQ(cpf.rCampoCNPJCPF(), "11144477735");

    TLeitor n = leitorDe("<t><v>12345</v></t>");
    n.FloatIsIntString = true;
    // With FloatIsIntString set, the last two digits are the decimals: 12345 reads as 123.45.
    EXPECT_DOUBLE_EQ(n.rCampo(tcDe2, "v").paraDouble(), 123.45);
}

TEST(Leitor, ExtractsGroupsByLevelAndItem) {
    TLeitor l;
    l.Arquivo = "<CFe><infCFe versao=\"0.08\"><pgto><MP><cMP>01</cMP></MP>"
                "<MP><cMP>03</cMP></MP><vTroco>0.00</vTroco></pgto></infCFe></CFe>";
    EXPECT_EQ(l.rExtrai(1, "pgto"), "<pgto><MP><cMP>01</cMP></MP><MP><cMP>03</cMP></MP>"
                                    "<vTroco>0.00</vTroco></pgto>");
    // Item 2 is the second MP. The extraction becomes Grupo, which is why the next read gives
    // "03".
    EXPECT_EQ(l.rExtrai(2, "MP", "", 2), "<MP><cMP>03</cMP></MP>");
    EXPECT_EQ(l.rCampo(tcStr, "cMP").paraTexto(), "03");
    // A missing item returns "" and empties Grupo, so the next field read finds nothing.
    EXPECT_EQ(l.rExtrai(2, "MP", "", 3), "");
    EXPECT_EQ(l.Grupo, "");
    EXPECT_EQ(l.rCampo(tcStr, "cMP").paraTexto(), "");
    // Nivel(1) still holds the level-1 extraction made earlier.
    EXPECT_EQ(l.Nivel(1).substr(0, 6), "<pgto>");

    // Start tags with attributes, and a group missing altogether.
    EXPECT_EQ(l.rExtrai(1, "infCFe").substr(0, 28), "<infCFe versao=\"0.08\"><pgto>");
    EXPECT_EQ(l.rAtributo("versao").paraTexto(), "0.08");
    EXPECT_EQ(l.rExtrai(1, "dest"), "");

    TLeitor d;
    d.Arquivo = "Item <det nItem='2'><prod/></det>";
    // The third argument gives the closing tag name, because the start tag carries an attribute.
    EXPECT_EQ(d.rExtrai(1, "det nItem='2'", "det"), "<det nItem='2'><prod/></det>");
    // Level 11 is beyond the levels the reader keeps.
    EXPECT_THROW(d.rExtrai(11, "det"), std::out_of_range);
}

TEST(Leitor, ReadsAttributes) {
    TLeitor l = leitorDe("<infCFe versaoDadosEnt=\"0.08\" versao='0.07' Id=\"CFe123\">"
                         "<obsFisco xCampo=\"  a &amp; b\"><xTexto>t</xTexto></obsFisco>"
                         "<Reference URI=\"#x\"/></infCFe>");
    EXPECT_EQ(l.rAtributo("versao").paraTexto(), "0.07");
    EXPECT_EQ(l.rAtributo("versaoDadosEnt").paraTexto(), "0.08");
    // Spaces around the name are ignored, and the value is entity-decoded and trimmed.
    EXPECT_EQ(l.rAtributo(" Id ").paraTexto(), "CFe123");
    EXPECT_EQ(l.rAtributo("xCampo").paraTexto(), "a & b");
    // A name with text before it, ending in "=", still finds the value.
    EXPECT_EQ(l.rAtributo("Reference URI=").paraTexto(), "#x");
    EXPECT_EQ(l.rAtributo("falta").paraTexto(), "");
    EXPECT_EQ(l.rAtributo("").paraTexto(), "");

    TLeitor t = leitorDe("<a n=\"1\"><b n=\"2\"/></a>");
    // The second argument starts the search at "<b", so the inner n is read.
    EXPECT_EQ(t.rAtributo("n", "<b").paraTexto(), "2");
}

TEST(Leitor, PosLastIsOneBased) {
    // The last "ab" begins at 0-based 4, so the result is 5; a missing text gives 0.
    EXPECT_EQ(TLeitor::PosLast("ab", "xabyab"), 5);
    EXPECT_EQ(TLeitor::PosLast("z", "xabyab"), 0);
}

TEST(Leitor, LenientDecimals) {
    bool ok = true;
    // Dots group thousands and the comma marks decimals.
    EXPECT_DOUBLE_EQ(lerDecimal("-1.234.567,8"), -1234567.8);
    EXPECT_DOUBLE_EQ(lerDecimal("+3"), 3);
    // Trailing text makes the whole read fail: the result is 0 and ok is false.
    EXPECT_DOUBLE_EQ(lerDecimal("1,5 kg", &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(lerDecimal("", &ok), 0);
    EXPECT_FALSE(ok);
}

// Amounts are read from plain decimal text without a double; they must be exactly what the
// double, scaled and rounded by Currency::deDouble, gives for any text.
TEST(Leitor, AmountsMatchTheDoubleRounding) {
    // rValor must give the same raw value as rounding rCampo's double through deDouble, and a
    // missing tag must give raw 0.
    auto comparar = [](const std::string& t, TTipoCampo tipo) {
        TLeitor l = leitorDe("<g><v>" + t + "</v></g>");
        const double v = l.rCampo(tipo, "v").paraDouble();
        EXPECT_EQ(l.rValor(tipo, "v").raw(), Currency::deDouble(v).raw()) << t;
        EXPECT_EQ(l.rValor(tipo, "ausente").raw(), 0) << t;
    };
    for (const char* t : {"0",
                          "-0",
                          "-0.00",
                          "0.0001",
                          "-0.0001",
                          "0.00005",
                          "0.00025",
                          "1.03125",
                          "99999999999",
                          "-99999999999.9999",
                          "999999999999.9999",
                          "12345678901.2345",
                          "1.",
                          ".5",
                          "+1.5",
                          "1,50",
                          "1.000.000,00",
                          " 2.50 ",
                          "1e3",
                          "0x10",
                          "abc",
                          "",
                          "-",
                          "--1",
                          "00012.3400",
                          "4503599627.3705",
                          "450359962737.0496",
                          "1.23456"})
        comparar(t, tcDe2);
    // The fixed seed makes the random cases repeat on every run.
    std::mt19937_64 rng(20261212);
    for (int k = 0; k < 20000; ++k) {
        // A quarter of the texts are negative.
        std::string t = rng() % 4 == 0 ? "-" : "";
        const int inteiros = 1 + static_cast<int>(rng() % 13);
        for (int i = 0; i < inteiros; ++i)
            t += static_cast<char>('0' + (i == 0 && rng() % 2 ? 9 : rng() % 10));
        const int casas = static_cast<int>(rng() % 7);
        // A casas of 1 leaves a trailing dot with no digits, and 6 gives five decimals.
        if (casas > 0) t += '.';
        for (int i = 1; i < casas; ++i)
            t += static_cast<char>('0' + rng() % 10);
        // Alternates between the two-decimal and four-decimal field types.
        comparar(t, k % 2 ? tcDe2 : tcDe4);
    }
}
