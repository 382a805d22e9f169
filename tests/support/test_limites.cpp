// Inputs at the edges that fuzzing found: amounts near the fixed-point limit, INI integers and
// code pages, and INI writes that must not change what the other keys read as.

#include "support/Ini.h"
#include "support/Texto.h"
#include "support/Valor.h"

#include "PastaTemp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

using namespace orv;
using orv::teste::lerBytes;
using orv::teste::PastaTemp;

namespace {

constexpr std::int64_t maximo = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minimo = std::numeric_limits<std::int64_t>::min();

TEST(Currency, NothingLeavesTheRangeSilently) {
    // Whole units are multiplied by 10 000: 10^15 units do not fit.
    EXPECT_THROW(Currency(1000000000000000LL), std::out_of_range);
    EXPECT_THROW(Currency(-1000000000000000LL), std::out_of_range);
    EXPECT_EQ(Currency(922337203685477LL).raw(), 9223372036854770000);

    const Currency topo = Currency::deRaw(maximo), fundo = Currency::deRaw(minimo);
    EXPECT_THROW(topo + Currency::deRaw(1), std::out_of_range);
    EXPECT_THROW(fundo - Currency::deRaw(1), std::out_of_range);
    EXPECT_THROW(-fundo, std::out_of_range);
    EXPECT_THROW(topo * Currency(2), std::out_of_range);
    EXPECT_THROW(topo * std::int64_t{2}, std::out_of_range);
    EXPECT_THROW(topo / Currency::deRaw(5000), std::out_of_range);
    EXPECT_EQ(-topo, Currency::deRaw(-maximo));
    EXPECT_EQ(fundo.paraTexto(4), "-922337203685477.5808");
    EXPECT_EQ(topo.paraTexto(2), "922337203685477.58");

    // Text: out of range is out_of_range, however many digits; long fractions neither wrap nor
    // lose a tie-breaking digit.
    EXPECT_THROW(Currency::deTexto("1000000000000000"), std::out_of_range);
    EXPECT_THROW(Currency::deTexto("-99999999999999999999999999999999999999999"),
                 std::out_of_range);
    EXPECT_EQ(Currency::deTexto("-922337203685477.5808").raw(), minimo);
    EXPECT_EQ(Currency::deTexto("0." + std::string(60, '0') + "1").raw(), 0);
    EXPECT_EQ(Currency::deTexto("0.00005").raw(), 0);                   // tie: to even
    EXPECT_EQ(Currency::deTexto("0.00005000000000000000001").raw(), 1); // just above the tie
    EXPECT_THROW(Currency::deDouble(1e15), std::out_of_range);
}

TEST(Ini, IntegersWithTwoSignsOrOutOfRangeGiveTheDefault) {
    const TIniFile ini = TIniFile::deTexto(
        "[s]\nk=--9223372036854775808\nm=-2147483648\ng=2147483648\nh=-$80000000\nx=0x-5\n"
        "p=+-1\n");
    EXPECT_EQ(ini.ReadInteger("s", "k", 7), 7);
    EXPECT_TRUE(ini.ReadBool("s", "k", true));
    EXPECT_FALSE(ini.ReadBool("s", "k", false));
    EXPECT_EQ(ini.ReadInteger("s", "m", 7), std::numeric_limits<int>::min());
    EXPECT_EQ(ini.ReadInteger("s", "g", 7), 7);
    EXPECT_EQ(ini.ReadInteger("s", "h", 7), std::numeric_limits<int>::min());
    EXPECT_EQ(ini.ReadInteger("s", "x", 7), 7);
    EXPECT_EQ(ini.ReadInteger("s", "p", 7), 7);
}

// Every section, key and value as one text, to compare what a file reads as.
std::string leitura(const TIniFile& ini) {
    std::string r;
    for (const auto& s : ini.ReadSections())
        for (const auto& k : ini.ReadSection(s))
            r += s + "|" + k + "=" + ini.ReadString(s, k) + "\n";
    return r;
}

TEST(Ini, WritingNeverChangesWhatTheOtherKeysReadAs) {
    PastaTemp pasta;
    struct Caso {
        const char* nome;
        std::string bytes;
        const char* chave; // written in the first section
    } casos[] = {
        // Windows-1252 only because of \x81 (no character there): a new key keeps it.
        {"nova chave", "[\xC3\xA9]\r\nk=\x81\r\nv=\xC3\xA7\r\n", "n"},
        // ...and overwriting the only invalid byte must not turn the rest into UTF-8.
        {"sobrescreve", "[\xC3\xA9]\r\nk=\x81\r\nv=\xC3\xA7\r\n", "k"},
        {"utf-8", "[\xC3\xA9]\r\nk=\xC3\xA1\r\n", "k"},
        {"bom e 1252", "\xEF\xBB\xBF[s]\nk=\xE9\nv=\xE7\n", "k"},
    };
    for (const auto& c : casos) {
        const std::string arq = pasta / "t.ini";
        teste::gravarBytes(arq, c.bytes);
        TIniFile ini(arq);
        const std::string secao = ini.ReadSections().at(0);
        std::string antes = leitura(ini);
        ASSERT_TRUE(ini.WriteString(secao, c.chave, "novo")) << c.nome;
        const std::string depois = leitura(TIniFile(arq));
        EXPECT_EQ(depois, leitura(ini)) << c.nome;
        // Only the written key changed.
        const std::string linha = secao + "|" + c.chave + "=";
        const auto p = antes.find(linha);
        if (p != std::string::npos)
            antes.replace(p + linha.size(), antes.find('\n', p) - p - linha.size(), "novo");
        else
            antes += linha + "novo\n"; // at the end of its section
        EXPECT_EQ(depois, antes) << c.nome;
        EXPECT_TRUE(ehUtf8Valido(TIniFile(arq).texto())) << c.nome;
    }

    // A new key leaves the other lines byte for byte, undefined bytes included.
    const std::string arq = pasta / "b.ini";
    teste::gravarBytes(arq, "[\xC3\xA9]\r\nk=\x81\r\n");
    TIniFile ini(arq);
    ASSERT_TRUE(ini.WriteString("\xC3\x83\xC2\xA9", "n", "1"));
    EXPECT_EQ(lerBytes(arq), "[\xC3\xA9]\r\nk=\x81\r\nn=1\r\n");
}

TEST(Ini, ByteOrderMarkInFrontOfWindows1252) {
    const TIniFile ini = TIniFile::deTexto("\xEF\xBB\xBF[s]\nk=\xE9\n");
    EXPECT_EQ(ini.ReadString("s", "k"), "\xC3\xA9");
    EXPECT_TRUE(ehUtf8Valido(ini.texto()));
    EXPECT_EQ(TIniFile::deTexto(ini.texto()).ReadString("s", "k"), "\xC3\xA9");
    EXPECT_EQ(TIniFile::deTexto("\xEF\xBB\xBF[s]\nk=\xC3\xA9\n").ReadString("s", "k"), "\xC3\xA9");
}

TEST(Texto, Utf8ResultsAreAlwaysValid) {
    const std::string ruins[] = {"\xF7\x9A\x9A\xA1", "a\xF4\x90\x80\x80z", "\xED\xA0\x80",
                                 "\xC0\xAF",         "\xF0\x82\x82\xAC",   "ok \xE2\x82\xAC"};
    for (const auto& r : ruins) {
        EXPECT_TRUE(ehUtf8Valido(paginaParaUtf8(r, CP_UTF8))) << r;
        EXPECT_TRUE(ehUtf8Valido(utf8ParaPagina(r, CP_UTF8))) << r;
        EXPECT_TRUE(ehUtf8Valido(paraUtf8(r))) << r;
        EXPECT_TRUE(ehUtf8Valido(deCodepoints(paraCodepoints(r)))) << r;
    }
    EXPECT_EQ(paginaParaUtf8("\xF7\x9A\x9A\xA1", CP_UTF8), "????");
    EXPECT_EQ(paginaParaUtf8("ok \xE2\x82\xAC\x81", CP_UTF8), "ok \xE2\x82\xAC?");
    EXPECT_EQ(deCodepoints(U"a\U0010FFFF"), "a\xF4\x8F\xBF\xBF");
    EXPECT_EQ(deCodepoints(std::u32string{0x110000, 0xD800}), "??");
}

} // namespace
