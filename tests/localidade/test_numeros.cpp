// Every number formatter and parser of support, cfe and sat under pt_BR.UTF-8, where the C
// library's decimal separator is a comma: the text must still use a point (numeros_db.cpp does
// the same for db).

#include "cfe/CFe.h"
#include "cfe/Gerador.h"
#include "cfe/Leitor.h"
#include "sat/OrvSAT.h"
#include "support/DataHora.h"
#include "support/Formatacao.h"
#include "support/Ini.h"
#include "support/Log.h"
#include "support/Maquina.h"
#include "support/Valor.h"

#include "Falso.h"
#include "Mensagem.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace orv;
namespace fs = std::filesystem;

namespace {

// As the window's application object does: the user's locale from the environment.
class LocalidadeBrasileira : public ::testing::Environment {
public:
    // setenv alone changes nothing in the C library. setlocale(LC_ALL, "") is what reads LC_ALL
    // back from the environment, and the call with the locale's name is a second try if that
    // fails.
    void SetUp() override {
        ::setenv("LC_ALL", "pt_BR.UTF-8", 1);
        ativa = std::setlocale(LC_ALL, "") != nullptr;
        if (!ativa) ativa = std::setlocale(LC_ALL, "pt_BR.UTF-8") != nullptr;
    }
    // Puts the process back on the C locale after every test has run.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    // Read by the first test, which fails with a hint when neither setlocale call found the
    // locale.
    static inline bool ativa = false;
};
// Registered while the program starts, so the locale is set before the first test of the process
// runs, including the db tests of numeros_db.cpp.
const auto* registrado = ::testing::AddGlobalTestEnvironment(new LocalidadeBrasileira);

TEST(Localidade, TheProcessReallyUsesACommaForDecimals) {
    ASSERT_TRUE(LocalidadeBrasileira::ativa)
        << "pt_BR.UTF-8 is not generated on this machine (scripts/install-deps.sh does it)";
    // This shows the tests below mean something: under this locale, printf-style formatting would
    // write 7,83.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

TEST(Localidade, SupportFormatsAndParsesWithAPoint) {
    // Digits past the asked precision are dropped, not rounded: 7.83456 to three places is 7.834,
    // padded to a width of ten, and -7.9 to no places is -7. The width counts the sign, so -7.5 in
    // six places is -007.5.
    EXPECT_EQ(formatarNumero(7.83456, 10, 3), "     7.834");
    EXPECT_EQ(formatarNumeroZeros(-7.5, 6, 1), "-007.5");
    EXPECT_EQ(formatarNumero(-7.9, 0), "-7");
    // 0.125 to two places ends as 0.12, not 0.13.
    EXPECT_EQ(decimalFixo(0.125, 2), "0.12");
    EXPECT_EQ(decimalFixo(1.5, 3), "1.500");
    // The sign takes one of the three places here too.
    EXPECT_EQ(inteiroComZeros(-7, 3), "-07");

    // Currency keeps four decimals in an integer: 1234.5678 is 12345678, and -5 is -0.0005.
    EXPECT_EQ(Currency::deTexto("1234.5678").raw(), 12345678);
    EXPECT_EQ(Currency::deDouble(1234.565).paraTexto(2), "1234.57");
    EXPECT_EQ(Currency::deRaw(-5).paraTexto(4), "-0.0005");

    // ReadFloat accepts both a point and a comma. A leading $ makes ReadInteger read hexadecimal,
    // so 1F is 31.
    const TIniFile ini = TIniFile::deTexto("[s]\r\nf=1.5\r\ng=2,25\r\ni=-42\r\nh=$1F\r\nb=1\r\n");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "f"), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "g"), 2.25);
    EXPECT_EQ(ini.ReadInteger("s", "i"), -42);
    EXPECT_EQ(ini.ReadInteger("s", "h"), 31);
    EXPECT_TRUE(ini.ReadBool("s", "b"));
    // On the write side, a negative integer must come back as plain digits, with no group
    // separator.
    TIniFile escrito = TIniFile::deTexto("");
    escrito.WriteInteger("s", "n", -1234567);
    EXPECT_EQ(escrito.ReadString("s", "n"), "-1234567");

    const TDateTime quando = codificarData(2024, 12, 10) + codificarHora(13, 45, 10, 250);
    EXPECT_EQ(formatarDataHora("dd/mm/yyyy hh:nn:ss.zzz", quando), "10/12/2024 13:45:10.250");
    // The error names the impossible date, 30 February, in year-month-day order.
    EXPECT_EQ(mensagemDe([] { codificarData(2024, 2, 30); }), "Data inválida: 2024-02-30");
    EXPECT_EQ(formatarDescricaoSO("Linux", 6, 1, 0, 0, true),
              "Linux (Version 6.1, Build 0, 64-bit Edition)");

    // The SAT log file: second of the day times 1000 in ten digits.
    const TSatLog log("/base/");
    // Worked example: 13:45:10.250 is 49510 seconds into the day. Times 1000 that is 49510000,
    // padded to ten digits as 0049510000, so the milliseconds do not reach the name.
    const TPastasSAT p = calcularPastasSAT(log, quando);
    EXPECT_EQ(p.ArqLOG, "/base/SATCFe/24-12-10/LOGs/satcfe_20241210_0049510000.log");
}

TEST(Localidade, CfeWritesAndReadsWithAPoint) {
    // formatarDecimal rounds: 1234.565 to two places is 1234.57.
    EXPECT_EQ(formatarDecimal(1234.565, 2), "1234.57");
    EXPECT_EQ(formatarDecimal(-0.5, 3), "-0.500");
    EXPECT_EQ(TVariante(7.83).paraTexto(), "7.83");
    EXPECT_DOUBLE_EQ(TVariante("7.83").paraDouble(), 7.83);
    EXPECT_EQ(TVariante(Currency::deRaw(78300)).paraTexto(), "7.83");
    EXPECT_EQ(TVariante("7.83").paraCurrency(), Currency::deRaw(78300));
    // lerDecimal also takes the Brazilian form, with a point for thousands and a comma for
    // decimals.
    EXPECT_DOUBLE_EQ(lerDecimal("1.234,56"), 1234.56);

    TGerador g;
    // 7.834 in a tcDe2 field is written as 7.83. Raw 165, which is 0.0165, fills the four places
    // of tcDe4.
    g.wCampo(tcDe2, "W16", "vCFe", 1, 15, 1, 7.834);
    g.wCampo(tcDe4, "Q09", "pPIS", 5, 5, 1, Currency::deRaw(165));
    EXPECT_EQ(g.ArquivoFormatoXML, "<vCFe>7.83</vCFe><pPIS>0.0165</pPIS>");

    TLeitor l;
    // rCampo gives a variant, while rValor gives the Currency directly.
    l.Grupo = "<vCFe>7.83</vCFe><qCom>1.5000</qCom>";
    EXPECT_DOUBLE_EQ(l.rCampo(tcDe2, "vCFe").paraDouble(), 7.83);
    EXPECT_EQ(l.rValor(tcDe2, "vCFe"), Currency::deRaw(78300));
    EXPECT_DOUBLE_EQ(l.rCampo(tcDe4, "qCom").paraDouble(), 1.5);

    // A whole authorised sale read and written back.
    TCFe cfe;
    // The sample sale of 77.99 with layout version 0.08 is read into Currency fields, and the same
    // values must come out of GerarXML with a point.
    cfe.LoadFromFile(std::string(ORVANE_TEST_DATA) + "/cfe_autorizado.xml");
    EXPECT_EQ(cfe.Total.vCFe, Currency::deRaw(779900));
    EXPECT_EQ(cfe.infCFe.versao, Currency::deRaw(800));
    const std::string xml = cfe.GerarXML(false);
    EXPECT_NE(xml.find("<vCFe>77.99</vCFe>"), std::string::npos);
    EXPECT_NE(xml.find("versao=\"0.08\""), std::string::npos);
}

TEST(Localidade, SatReadsTheLayoutVersionAndWritesItsNumbersWithAPoint) {
    Falso falso(SATFALSO_GRAVA);
    const fs::path pasta = fs::temp_directory_path() / "orv_localidade_sat";
    fs::remove_all(pasta);
    fs::create_directories(pasta);
    std::vector<std::string> linhas;
    {
        TOrvSAT sat;
        sat.setModelo(TOrvSATModelo::satDinamico_cdecl);
        sat.setNomeDLL(SATFALSO_GRAVA);
        sat.OnGravarLog = [&](const std::string& linha, bool&) { linhas.push_back(linha); };
        // This reply carries the layout version as 0,08, with a comma. Inicializar must still
        // store 0.08.
        falso.responder(
            "{s}|10000|Resposta com Sucesso|||900004019|DHCP|10.0.0.5|00:11:22:33:44:55|"
            "255.255.255.0|10.0.0.1|8.8.8.8|8.8.4.4|CONECTADO|ALTO|4 GB|1 MB|20241031235958|"
            "01.00.00|0,08|35241008723218000186599000040190000010000019|x|20241031120000|"
            "20241030|20230101|20281231|0");
        // Zeroed first, so the check below can only pass if Inicializar read the version from the
        // reply.
        sat.Config().infCFe_versaoDadosEnt = 0;
        sat.Inicializar();
        EXPECT_DOUBLE_EQ(sat.Config().infCFe_versaoDadosEnt, 0.08);
        // The version in the message must be printed with a point even under the comma locale.
        EXPECT_EQ(mensagemDe([&] { sat.VerificarVersaoSAT(0.09); }),
                  "VerificarVersaoSAT: SAT não suporta a versão [0.09]");
        // An empty reply for the sale. Only the log lines it writes are checked here.
        falso.responder("");
        // Sending the sale is what writes the processing-time line checked below.
        sat.EnviarDadosVenda("<CFe/>");
    }
    bool tempo = false;
    // Every processing-time line is checked, and the flag makes sure at least one was written.
    for (const auto& l : linhas)
        if (l.rfind("  Tempo de Processamento: ", 0) == 0) {
            tempo = true;
            EXPECT_NE(l.find('.'), std::string::npos) << l;
            EXPECT_EQ(l.find(','), std::string::npos) << l;
        }
    EXPECT_TRUE(tempo);
    fs::remove_all(pasta);
}

} // namespace
