// The db layer's numbers under the locale that test_numeros.cpp switches the process to.

#include "BancoTeste.h"
#include "db/Conexao.h"
#include "db/SqlTexto.h"
#include "support/DataHora.h"

#include <gtest/gtest.h>

using namespace orv;
using namespace orv::teste;

namespace {

// The exponent form has a capital E with no plus sign and no padded exponent: 1.5e20 comes out as
// 1.5E20, and -1e-5 as -1E-5.
TEST(Localidade, DbWritesAndReadsNumbersWithAPoint) {
    EXPECT_EQ(formatarNumeroGeral(1234.5), "1234.5");
    EXPECT_EQ(formatarNumeroGeral(0.0001), "0.0001");
    EXPECT_EQ(formatarNumeroGeral(1.5e20), "1.5E20");
    EXPECT_EQ(formatarNumeroGeral(-1e-5), "-1E-5");
    // Whatever the variant holds, whether a double, text or a Currency of raw 78300, an N value is
    // written 7.83. A D value is written as a quoted date with slashes.
    EXPECT_EQ(sqlVarToStr(TVariante(7.83), "N"), "7.83");
    EXPECT_EQ(sqlVarToStr(TVariante(std::string("7.83")), "N"), "7.83");
    EXPECT_EQ(sqlVarToStr(TVariante(Currency::deRaw(78300)), "N"), "7.83");
    EXPECT_EQ(sqlVarToStr(TVariante(std::string("-42")), "I"), "-42");
    EXPECT_EQ(sqlVarToStr(TVariante(codificarData(2024, 12, 10)), "D"), "'2024/12/10'");

    // Columns read back from the server.
    TConexao c;
    // A real server answers this connection, so the test needs the test server running.
    TBancoTeste::configurar(c, "postgres", "UTF8");
    c.Connect();
    TConsulta q(&c);
    // There is one column per server type: numeric, float8, integer and timestamp.
    q.SQL = "SELECT 12.5::numeric AS A, 7.83::float8 AS B, -42 AS C, "
            "'2024-12-10 13:45:10'::timestamp AS D, 1234.5678::numeric AS E";
    q.Open();
    EXPECT_DOUBLE_EQ(q.FieldByName("A").AsFloat(), 12.5);
    // Currency keeps four decimals: 12.5 is raw 125000, and 1234.5678 keeps every digit as
    // 12345678.
    EXPECT_EQ(q.FieldByName("A").AsCurrency(), Currency::deRaw(125000));
    EXPECT_DOUBLE_EQ(q.FieldByName("B").AsFloat(), 7.83);
    EXPECT_EQ(q.FieldByName("C").AsInteger(), -42);
    EXPECT_DOUBLE_EQ(q.FieldByName("D").AsDateTime(),
                     codificarData(2024, 12, 10) + codificarHora(13, 45, 10));
    EXPECT_EQ(q.FieldByName("E").AsCurrency(), Currency::deRaw(12345678));
    // A float8 column holds a double, not text.
    EXPECT_EQ(std::get<double>(q.FieldByName("B").Value()), 7.83);
}

} // namespace
