// A queued sale becomes an authorised coupon recorded in its row, its items, the order tables and
// the control row; its cancellation reverts them. Real database, real emulator.

#include "CenarioFiscal.h"

#include "fiscal/Emissao.h"
#include "support/Substituicoes.h"
#include "support/Texto.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace orv;
using namespace orv::teste;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary, so it can be compared byte for byte with the stored XML restored
// by trocarEspeciais.
std::string lerArquivo(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The one file named `nome` anywhere under the program's SATCFe folder.
fs::path acharArquivo(const std::string& base, const std::string& nome) {
    // base is joined to "SATCFe" with no separator, so it must end in one; the first match is
    // returned, and an empty path means none, which callers assert against.
    for (const auto& e : fs::recursive_directory_iterator(base + "SATCFe"))
        if (e.path().filename() == nome) return e.path();
    return {};
}

// No members of its own; the tests run on CenarioFiscal's helpers.
class Emissao : public CenarioFiscal {};

} // namespace

TEST_F(Emissao, VendaComDescontoAcrescimoCompradorETrocoEDepoisSeuCancelamento) {
    // Order 777 in Reser, with delivery entry 55 pointing at it; the sale below is queued under
    // 777, so emission updates both.
    banco->executar("INSERT INTO ZVPEDCFI ( CFICODPED, CFINLJPED, CFISTAPED, CFISTOPED ) VALUES "
                    "( 777, 1, 'Reser', '' )");
    banco->executar("INSERT INTO ZVPETCFI ( CFICODPET, CFIPEDPET, CFINLJPET, CFITIPPET ) VALUES "
                    "( 55, 777, 1, 'PED' )");
    // 2 x 24,90 with 1,00 off, 10,00 with 2,50 more, 3 x 5,00: 74,80 + 1,50 net surcharge.
    std::vector<TItemIni> itens(3);
    itens[0].xProd = "CAMISETA";
    itens[0].qCom = "2";
    itens[0].vUnCom = "24,90";
    itens[0].vDesc = "1,00";
    itens[1].cProd = "7891000100103";
    itens[1].xProd = "BERMUDA";
    itens[1].vOutro = "2,50";
    itens[2].cProd = "0003";
    itens[2].xProd = "MEIA";
    itens[2].qCom = "3";
    itens[2].vUnCom = "5,00";
    // Paying 80,00 against the 76,30 total leaves the 3,70 change checked in the XML; the CPF is
    // checked there too.
    const auto recno = enfileirarVenda(
        iniVenda(itens, {{"fpDinheiro", "80,00"}, {"fpTroco", "3,70"}}, "11144477735", "FULANO"),
        777);

    ASSERT_TRUE(orvane->emitir(recno)) << linha(recno)["CFIRETNFC"];

    auto docs = emitidos();
    // Exactly one emulator line: the sale was sent once.
    ASSERT_EQ(docs.size(), 1u);
    std::istringstream in(docs[0]);
    std::string tipo, numero, carimbo, chave, total;
    in >> tipo >> numero >> carimbo >> chave >> total;
    EXPECT_EQ(total, "76.30");

    auto r = linha(recno);
    EXPECT_EQ(r["CFIPRCNFC"], "CE");
    // stoi drops any leading zeros of the emitted number, whereas CFIRECNFC below is nine zeros in
    // front of the number as emitted.
    EXPECT_EQ(r["CFINCFNFC"], std::to_string(std::stoi(numero)));
    EXPECT_EQ(r["CFICHVNFC"], chave);
    // Position 43 is the last of the 44 key characters and 37 to 42 are the six before it; the row
    // holds them as digit and coupon number.
    EXPECT_EQ(r["CFIDGVNFC"], chave.substr(43, 1));
    EXPECT_EQ(std::stoi(r["CFINUMNFC"]), std::stoi(chave.substr(37, 6)));
    EXPECT_EQ(r["CFIRECNFC"], "000000000" + numero);
    EXPECT_EQ(std::stod(r["CFIVALNFC"]), 76.30);
    EXPECT_EQ(r["CFISTANFC"], "6000");
    EXPECT_EQ(r["CFIVSWNFC"], "1.0.012");
    EXPECT_EQ(r["CFIBK1NFC"], "E");
    EXPECT_EQ(r["CFIENVNFC"], "S");
    EXPECT_FALSE(r["CFIDATNFC"].empty());
    EXPECT_EQ(r["CFIHORNFC"].size(), 8u);
    // The stored XML, restored, is the saved coupon byte for byte, with no quote left in it.
    const fs::path cupom = acharArquivo(pasta->caminho(), "AD" + chave + ".xml");
    ASSERT_FALSE(cupom.empty());
    // The stored XML holds no double quote; only trocarEspeciais(..., 1) brings it back to the
    // file's bytes.
    EXPECT_EQ(r["CFIXMLNFC"].find('"'), std::string::npos);
    EXPECT_EQ(trocarEspeciais(r["CFIXMLNFC"], 1), lerArquivo(cupom));
    EXPECT_NE(r["CFIXMLNFC"].find("<vTroco>3.70</vTroco>"), std::string::npos);
    EXPECT_NE(r["CFIXMLNFC"].find("<CPF>11144477735</CPF>"), std::string::npos);

    // One item row per item, in item order, each with the coupon number.
    EXPECT_EQ(valor("SELECT STRING_AGG(CFIDESICF || ':' || CFINCFICF, ',' ORDER BY SR_RECNO) "
                    "FROM ZVICFCFI"),
              "CAMISETA:" + r["CFINCFNFC"] + ",BERMUDA:" + r["CFINCFNFC"] +
                  ",MEIA:" + r["CFINCFNFC"]);
    // The order, its delivery entry, history and notification.
    EXPECT_EQ(valor("SELECT CFINCFPED || '|' || CFISTAPED || '|' || CFISTOPED || '|' || CFITPNPED "
                    "|| '|' || CFINSEPED FROM ZVPEDCFI"),
              r["CFINCFNFC"] + "|Venda|Reser|CF|" + kSerieSAT);
    // The delivery entry gets the same coupon number as the order.
    EXPECT_EQ(valor("SELECT CFINCFPET FROM ZVPETCFI"), r["CFINCFNFC"]);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVMPECFI"), "1");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVATUCFI WHERE CFIRELATU = '777|1'"), "1");
    // The control row is closed with the new key.
    EXPECT_EQ(valor("SELECT CFISTACCE FROM ZVCCECFI"), "  ");
    EXPECT_EQ(valor("SELECT CFIUCHCCE || '|' || CFIUOPCCE || '|' || CFIUTPCCE FROM ZVCCECFI"),
              chave + "|777|PED");
    EXPECT_EQ(orvane->estado.contadores.emitidos, 1);
    EXPECT_EQ(orvane->estado.contadores.ultimoDocumento, std::stoi(r["CFINCFNFC"]));
    // The file at arquivoIni() no longer exists once emission has succeeded.
    EXPECT_FALSE(fs::exists(orvane->arquivoIni()));
    EXPECT_FALSE(orvane->estado.lSAT_Enviando);
    EXPECT_EQ(orvane->tela.contar("Erro"), 0);

    // The cancellation.
    enfileirarCancelamento(recno, "MARIA", "Cliente desistiu d'agua");
    ASSERT_TRUE(orvane->cancelar(recno)) << linha(recno)["CFIRETNFC"];
    docs = emitidos();
    ASSERT_EQ(docs.size(), 2u);
    std::istringstream in2(docs[1]);
    std::string tipoC, numeroC, carimboC, chaveC;
    in2 >> tipoC >> numeroC >> carimboC >> chaveC;
    EXPECT_EQ(tipoC, "cancelamento");
    r = linha(recno);
    EXPECT_EQ(r["CFIPRCNFC"], "CC");
    EXPECT_EQ(r["CFINCCNFC"], std::to_string(std::stoi(numeroC)));
    EXPECT_EQ(r["CFIPCNNFC"], "000000000" + numeroC);
    EXPECT_FALSE(r["CFIDTCNFC"].empty());
    EXPECT_EQ(r["CFIBK1NFC"], "C");
    // The cancellation file is "ADC" plus the key taken from the cancellation's own emulator line.
    const fs::path canc = acharArquivo(pasta->caminho(), "ADC" + chaveC + ".xml");
    ASSERT_FALSE(canc.empty());
    EXPECT_EQ(trocarEspeciais(r["CFIXMCNFC"], 1), lerArquivo(canc));
    // Cancelling zeroes the order's coupon number, keeps Reser and empties CFITPNPED; the delivery
    // entry goes back to 0 too.
    EXPECT_EQ(valor("SELECT CFINCFPED || '|' || CFISTAPED || '|' || CFITPNPED FROM ZVPEDCFI"),
              "0|Reser|");
    EXPECT_EQ(valor("SELECT CFINCFPET FROM ZVPETCFI"), "0");
    EXPECT_EQ(valor("SELECT CFIOPEMTC || '|' || CFIDESMTC || '|' || CFIUSUMTC || '|' || CFIARQMTC "
                    "FROM ZVMTCCFI"),
              r["CFINCCNFC"] + "|Cliente desistiu d'agua|MARIA|NFC");
    EXPECT_EQ(orvane->estado.contadores.cancelados, 1);
    EXPECT_FALSE(orvane->estado.lSAT_Enviando);
}

TEST_F(Emissao, SerieComZerosAEsquerdaEControleCriadoNaPrimeiraVenda) {
    // The configured series carries three leading zeros; the control row, created by this first
    // sale, stores kSerieSAT without them.
    orvane->estado.config.CFINSSCTR = "000" + kSerieSAT;
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVCCECFI"), "0");
    const auto recno = enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}), 1);
    ASSERT_TRUE(orvane->emitir(recno)) << linha(recno)["CFIRETNFC"];
    EXPECT_EQ(valor("SELECT COUNT(*) || '|' || MIN(CFISERCCE) FROM ZVCCECFI"), "1|" + kSerieSAT);
}

TEST_F(Emissao, AtivacaoSemSATRegistraESegue) {
    // A library path that does not exist: recovery reports in red and carries on instead of
    // failing.
    orvane->estado.config.CFISDLCTR = "/nao/existe/libsat.so";
    verificarRecuperacao(orvane->amb);
    EXPECT_EQ(orvane->tela.cor("SAT não consultado na ativação"), clRed);
    EXPECT_FALSE(orvane->estado.lSAT_Enviando);
    // With the device back, nothing was pending: nothing is recorded.
    orvane->estado.config = configuracao();
    verificarRecuperacao(orvane->amb);
    EXPECT_EQ(orvane->tela.contar("Finalizando SATCF-e"), 0);
    EXPECT_EQ(emitidos().size(), 0u);
}

TEST_F(Emissao, VariantesDeAparelhosReais) {
    // Indented documents and zero-padded sessions are recorded as any other; a refusal without
    // the rejection-code field still keeps the device's message.
    for (const char* variante : {"xml_indentado", "sessao_seis_digitos", "recusa_cinco_campos"}) {
        SCOPED_TRACE(variante);
        // TearDown then SetUp gives each variant a fresh scenario, so one variant's coupons and
        // rows never mix with the next.
        TearDown();
        SetUp();
        dispositivo(variante, "1");
        const auto recno = enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}), 1);
        if (std::string(variante) == "recusa_cinco_campos") {
            falha("rejeitar_vendas", "1");
            EXPECT_FALSE(orvane->emitir(recno));
            auto r = linha(recno);
            EXPECT_EQ(r["CFISTANFC"], "6010");
            // Being longer than the prefix alone shows that the device's own text follows it.
            EXPECT_GT(r["CFIRETNFC"].size(), std::string("6010 - ERRO: ").size()) << r["CFIRETNFC"];
            // A refused sale has nothing to cancel, so this variant stops here.
            continue;
        }
        ASSERT_TRUE(orvane->emitir(recno)) << linha(recno)["CFIRETNFC"];
        auto r = linha(recno);
        const fs::path cupom = acharArquivo(pasta->caminho(), "AD" + r["CFICHVNFC"] + ".xml");
        ASSERT_FALSE(cupom.empty());
        EXPECT_EQ(trocarEspeciais(r["CFIXMLNFC"], 1), lerArquivo(cupom));
        enfileirarCancelamento(recno, "ANA", "teste");
        ASSERT_TRUE(orvane->cancelar(recno)) << linha(recno)["CFIRETNFC"];
        // Checked after each variant's sale and cancellation, inside its fresh scenario.
        conferirExatamenteUmaVez();
    }
}
