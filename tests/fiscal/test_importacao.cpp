/*
 * Tests satCarregaVenda, which reads a sale INI file into a TCFe (or a TOrvSAT) plus a TCargaVenda
 * of item records, and lerValorIni, which reads typed values from a TIniFile. Each INI text is
 * written to its own temporary file by ArquivoIni and loaded through importar or importarTexto
 * with the queue data of filaPadrao, which the item records then carry. Most checks run through
 * emCadaLocale, once under the C locale and once under pt_BR.UTF-8, so parsing must not follow the
 * process's decimal separator. Expected money values are built from dot-decimal text with moeda,
 * while the INI texts use commas.
 */
#include "fiscal/ImportacaoVenda.h"

#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "cfe/CFe.h"
#include "sat/OrvSAT.h"
#include "support/Ini.h"

using namespace orv;

namespace {

// Expected Currency values are written with a dot, unlike the comma-decimal values in the INI
// texts.
Currency moeda(const char* texto) {
    return Currency::deTexto(texto);
}

// Every import gets this queue data; the item records copy it into CFITIPICF, CFINSEICF,
// CFIORIICF, CFIOPEICF, CFINLJICF and CFIECFICF, as the sample-file test checks.
TDadosFila filaPadrao() {
    TDadosFila f;
    f.CFITIPFIS = "SAT";
    f.CFISERFIS = "900001234";
    f.CFIORIFIS = "PED";
    f.CFIOPEFIS = 777;
    f.CFINLJFIS = 1;
    f.CFIECFFIS = 2;
    return f;
}

// A sale INI file of its own, removed afterwards.
class ArquivoIni {
public:
    explicit ArquivoIni(const std::string& texto) {
        // The process id and a static counter make each path distinct, both between concurrent
        // test processes and between files of one process.
        static int contador = 0;
        fCaminho =
            (std::filesystem::temp_directory_path() / ("orv_venda_" + std::to_string(::getpid()) +
                                                       "_" + std::to_string(++contador) + ".ini"))
                .string();
        // Binary mode writes the text byte for byte, so the "\n" or "\r\n" endings of each case
        // reach the reader as given.
        std::ofstream(fCaminho, std::ios::binary) << texto;
    }
    // The file is removed when the object goes out of scope, so importarTexto keeps it only for
    // the length of the import.
    ~ArquivoIni() { std::filesystem::remove(fCaminho); }
    const std::string& caminho() const { return fCaminho; }

private:
    std::string fCaminho;
};

// The outputs of one import kept together: satCarregaVenda's result goes to ok and its message to
// erro.
struct Importacao {
    TCFe cfe;
    TCargaVenda venda;
    bool ok = false;
    std::string erro;
};

// The result is held behind a unique_ptr, so the TCFe and TCargaVenda inside are never moved after
// the import fills them.
std::unique_ptr<Importacao> importar(const std::string& caminho, const TVDConfig& config = {}) {
    auto r = std::make_unique<Importacao>();
    r->ok = satCarregaVenda(caminho, filaPadrao(), config, r->cfe, r->venda, r->erro);
    return r;
}

// The temporary file exists only during this call; the returned Importacao holds everything that
// was read.
std::unique_ptr<Importacao> importarTexto(const std::string& texto, const TVDConfig& config = {}) {
    ArquivoIni arquivo(texto);
    return importar(arquivo.caminho(), config);
}

// Runs `corpo` once with the C locale and once with a Brazilian one (comma decimals in printf
// and strtod), restoring the locale afterwards.
void emCadaLocale(const std::function<void()>& corpo) {
    // Passing nullptr only queries the locale; the name is copied because the returned pointer may
    // be overwritten by the next setlocale call.
    const char* atual = std::setlocale(LC_ALL, nullptr);
    const std::string anterior = atual ? atual : "C";
    bool brasileiro = false;
    for (const char* nome : {"C", "pt_BR.UTF-8"}) {
        // A locale that cannot be set is skipped; "C" is always available, so the body runs at
        // least once.
        if (!std::setlocale(LC_ALL, nome)) continue;
        if (std::string(nome) != "C") {
            brasileiro = true;
            // Confirms the Brazilian locale really uses a comma decimal point, so the second run
            // tests what it claims to.
            EXPECT_STREQ(std::localeconv()->decimal_point, ",");
        }
        SCOPED_TRACE(std::string("locale ") + nome);
        corpo();
    }
    // The original locale is restored before any skip, so later tests see it unchanged.
    std::setlocale(LC_ALL, anterior.c_str());
    // The test is marked skipped when pt_BR.UTF-8 is missing, after the C-locale run has already
    // made its checks.
    if (!brasileiro) GTEST_SKIP() << "pt_BR.UTF-8 is not installed (scripts/install-deps.sh)";
}

} // namespace

TEST(ImportacaoVenda, ArquivoDeExemploEmQualquerLocale) {
    emCadaLocale([] {
        TOrvSAT sat;
        TCargaVenda venda;
        std::string erro;
        // The sample file is loaded into a TOrvSAT; both its configuration and its CFe receive
        // cash register number 3.
        ASSERT_TRUE(satCarregaVenda(std::string(ORVANE_TEST_DATA) + "/venda_exemplo.ini",
                                    filaPadrao(), TVDConfig{}, sat, venda, erro))
            << erro;
        const TCFe& cfe = sat.CFe();
        EXPECT_EQ(sat.Config().ide_numeroCaixa, 3);
        EXPECT_EQ(cfe.ide.numeroCaixa, 3);

        ASSERT_EQ(cfe.Det.Count(), 1);
        const TDetCollectionItem& item = cfe.Det[0];
        EXPECT_EQ(item.nItem, 1);
        EXPECT_EQ(item.Prod.cProd, "7890000000017");
        EXPECT_EQ(item.Prod.xProd, "CAMISETA BASICA");
        EXPECT_EQ(item.Prod.uCom, "UN");
        EXPECT_EQ(item.Prod.NCM, "61091000");
        EXPECT_EQ(item.Prod.CFOP, "5102");
        EXPECT_DOUBLE_EQ(item.Prod.qCom, 2);
        EXPECT_DOUBLE_EQ(item.Prod.vUnCom, 24.9);
        EXPECT_EQ(item.Imposto.ICMS.orig, TOrigemMercadoria::oeNacional);
        EXPECT_EQ(item.Imposto.ICMS.CSOSN, TCSOSNIcms::csosn102);
        EXPECT_EQ(item.Imposto.PIS.CST, TCstPis::pis49);
        EXPECT_EQ(item.Imposto.COFINS.CST, TCstCofins::cof49);

        // One item record per item; CFINCFICF is still 0 at import, and CFICSOICF is the origin
        // digit followed by the CSOSN, "0" and "102" giving "0102".
        ASSERT_EQ(venda.listaICF.size(), 1u);
        const TICF& r = venda.listaICF[0];
        EXPECT_EQ(r.CFITIPICF, "SAT");
        EXPECT_EQ(r.CFINSEICF, "900001234");
        EXPECT_EQ(r.CFIECFICF, 2);
        EXPECT_EQ(r.CFIORIICF, "PED");
        EXPECT_EQ(r.CFIOPEICF, 777);
        EXPECT_EQ(r.CFINLJICF, 1);
        EXPECT_EQ(r.CFINCFICF, 0);
        EXPECT_EQ(r.CFIPROICF, "4711");
        EXPECT_EQ(r.CFICSOICF, "0102");
        EXPECT_DOUBLE_EQ(r.CFIPRCICF, 24.9);
        EXPECT_DOUBLE_EQ(r.CFIQTDICF, 2);
        // The base is price times quantity, 24.9 × 2 = 49.8, and no ICMS value is computed for
        // this item.
        EXPECT_DOUBLE_EQ(r.CFIBICICF, 49.8);
        EXPECT_DOUBLE_EQ(r.CFIVICICF, 0);

        ASSERT_EQ(cfe.Pagto.Count(), 1);
        EXPECT_EQ(cfe.Pagto[0].cMP, TCodigoMP::mpDinheiro);
        // The cash payment of 60.00 and the change of 10.20 are kept apart; vTroco holds the
        // change.
        EXPECT_EQ(cfe.Pagto[0].vMP, moeda("60.00"));
        EXPECT_EQ(cfe.Pagto.vTroco, moeda("10.20"));
        EXPECT_TRUE(cfe.Total.DescAcrEntr.vDescSubtot.ehZero());
        EXPECT_TRUE(cfe.Total.DescAcrEntr.vAcresSubtot.ehZero());
    });
}

TEST(ImportacaoVenda, CasosDoArquivo) {
    using Verificacao = std::function<void(const Importacao&)>;
    const struct {
        const char* nome;
        std::string ini;
        Verificacao verificar;
        // Cases that need a configuration build it with an immediately invoked lambda; the rest
        // use a default TVDConfig.
        TVDConfig config = {};
    } casos[] = {
        {"sem_itens", "[Itens]\n[Pagamentos]\nnPagItens=0\n",
         [](const Importacao& r) {
             // With no items there is neither a Det entry nor an item record.
             EXPECT_EQ(r.cfe.Det.Count(), 0);
             EXPECT_TRUE(r.venda.listaICF.empty());
             EXPECT_EQ(r.cfe.ide.numeroCaixa, 1); // NumeroCaixa absent
         }},
        {"indice_1000_com_quatro_digitos",
         "[Itens]\nnProdItens=1000\n012_Prod_cProd=DOZE\n999_Prod_cProd=NOVECENTOS\n"
         "1000_Prod_cProd=MIL\n1000_Prod_qCom=3\n",
         [](const Importacao& r) {
             // Indexes use three digits up to 999 and four for 1000; items the file does not
             // mention still exist, so entry 11 is item 012 and entry 999 is item 1000 with its
             // quantity 3.
             ASSERT_EQ(r.cfe.Det.Count(), 1000);
             EXPECT_EQ(r.cfe.Det[11].Prod.cProd, "DOZE");
             EXPECT_EQ(r.cfe.Det[998].Prod.cProd, "NOVECENTOS");
             EXPECT_EQ(r.cfe.Det[999].Prod.cProd, "MIL");
             EXPECT_EQ(r.cfe.Det[999].nItem, 1000);
             EXPECT_DOUBLE_EQ(r.venda.listaICF[999].CFIQTDICF, 3);
         }},
        {"simples_csosn_presente_prevalece",
         "[Emitente]\nEmit_CRT=crtSimplesNacional\n[Itens]\nnProdItens=1\n"
         "001_Prod_Imposto_ICMS_orig=2\n001_Prod_Imposto_ICMS_CST=102\n"
         "001_Prod_Imposto_ICMS_CSOSN=500\n",
         [](const Importacao& r) {
             // Under crtSimplesNacional the CSOSN is used even though a CST is present; the
             // record's CFICSOICF joins origin 2 and CSOSN 500 into "2500".
             EXPECT_EQ(r.cfe.Det[0].Imposto.ICMS.CSOSN, TCSOSNIcms::csosn500);
             EXPECT_EQ(r.cfe.Det[0].Imposto.ICMS.orig,
                       TOrigemMercadoria::oeEstrangeiraAdquiridaBrasil);
             EXPECT_EQ(r.venda.listaICF[0].CFICSOICF, "2500");
         }},
        {"regime_normal_usa_cst_e_ignora_csosn",
         "[Emitente]\nEmit_CRT=crtRegimeNormal\n[Itens]\nnProdItens=1\n"
         "001_Prod_Imposto_ICMS_orig=0\n001_Prod_Imposto_ICMS_CST=20\n"
         "001_Prod_Imposto_ICMS_CSOSN=500\n",
         [](const Importacao& r) {
             // Under crtRegimeNormal the CST is used, the CSOSN stays csosnVazio and CFICSOICF is
             // empty.
             EXPECT_EQ(r.cfe.Det[0].Imposto.ICMS.CST, TCSTIcms::cst20);
             EXPECT_EQ(r.cfe.Det[0].Imposto.ICMS.CSOSN, TCSOSNIcms::csosnVazio);
             EXPECT_EQ(r.venda.listaICF[0].CFICSOICF, "");
         }},
        {"ponto_decimal_le_zero", "[Itens]\nnProdItens=1\n001_Prod_vUnCom=24.90\n001_Prod_qCom=2\n",
         [](const Importacao& r) {
             // "24.90" with a dot reads as 0 in both locales, so price, CFe unit value and base
             // are all 0.
             EXPECT_DOUBLE_EQ(r.venda.listaICF[0].CFIPRCICF, 0);
             EXPECT_DOUBLE_EQ(r.cfe.Det[0].Prod.vUnCom, 0);
             EXPECT_DOUBLE_EQ(r.venda.listaICF[0].CFIBICICF, 0);
         }},
        {"aliquotas",
         "[Itens]\nnProdItens=1\n001_Prod_vUnCom=10\n001_Prod_qCom=1,5\n"
         "001_Prod_Imposto_ICMS_pICMS=18\n001_Prod_Imposto_PIS_pPIS=1,65\n"
         "001_Prod_Imposto_PIS_vBC=15,00\n001_Prod_Imposto_PIS_vPIS=0,25\n"
         "001_Prod_Imposto_COFINS_pCOFINS=7,6\n001_Prod_Imposto_vTotTrib=3,45\n",
         [](const Importacao& r) {
             // Rates are stored as fractions in the CFe (1,65 becomes 0.0165) and as percentages
             // in the record; the ICMS base is 10 × 1,5 = 15 and its value 15 × 18% = 2.7, and
             // vTotTrib 3,45 goes to both the item and the total.
             const TImposto& imp = r.cfe.Det[0].Imposto;
             const TICF& icf = r.venda.listaICF[0];
             EXPECT_EQ(imp.PIS.pPIS, moeda("0.0165"));
             EXPECT_DOUBLE_EQ(icf.CFIAPIICF, 1.65);
             EXPECT_EQ(imp.PIS.vBC, moeda("15"));
             EXPECT_EQ(imp.PIS.vPIS, moeda("0.25"));
             EXPECT_EQ(imp.COFINS.pCOFINS, moeda("0.076"));
             EXPECT_DOUBLE_EQ(icf.CFIACOICF, 7.6);
             EXPECT_EQ(imp.ICMS.pICMS, moeda("18"));
             EXPECT_DOUBLE_EQ(icf.CFIBICICF, 15);
             EXPECT_DOUBLE_EQ(icf.CFIVICICF, 2.7);
             EXPECT_EQ(imp.vItem12741, moeda("3.45"));
             EXPECT_EQ(r.cfe.Total.vCFeLei12741, moeda("3.45"));
         }},
        {"acrescimo_liquido",
         "[Itens]\nnProdItens=3\n001_Prod_vDesc=1,00\n002_Prod_vDesc=0,50\n"
         "003_Prod_vFrete=2,00\n",
         [](const Importacao& r) {
             // Discounts 1,00 + 0,50 = 1,50 against a freight of 2,00 leave a net addition of 0.50
             // on the subtotal and no discount, while each item keeps its own vRatDesc or vRatAcr.
             EXPECT_TRUE(r.cfe.Total.DescAcrEntr.vDescSubtot.ehZero());
             EXPECT_EQ(r.cfe.Total.DescAcrEntr.vAcresSubtot, moeda("0.50"));
             EXPECT_EQ(r.cfe.Det[0].Prod.vRatDesc, moeda("1"));
             EXPECT_EQ(r.cfe.Det[2].Prod.vRatAcr, moeda("2"));
         }},
        {"desconto_liquido_e_acrescimo_somado",
         "[Itens]\nnProdItens=1\n001_Prod_vDesc=5,00\n001_Prod_vFrete=1,00\n"
         "001_Prod_vOutro=0,25\n001_Prod_vSeg=0,50\n",
         [](const Importacao& r) {
             // Additions 1,00 + 0,25 + 0,50 = 1,75 are summed into CFIRACICF and taken from the
             // discount of 5,00, leaving a net discount of 3.25.
             EXPECT_EQ(r.cfe.Total.DescAcrEntr.vDescSubtot, moeda("3.25"));
             EXPECT_TRUE(r.cfe.Total.DescAcrEntr.vAcresSubtot.ehZero());
             EXPECT_DOUBLE_EQ(r.venda.listaICF[0].CFIRACICF, 1.75);
         }},
        {"desconto_igual_ao_acrescimo",
         "[Itens]\nnProdItens=1\n001_Prod_vDesc=1,00\n001_Prod_vSeg=1,00\n",
         [](const Importacao& r) {
             // A discount equal to the additions nets to zero on both sides.
             EXPECT_TRUE(r.cfe.Total.DescAcrEntr.vDescSubtot.ehZero());
             EXPECT_TRUE(r.cfe.Total.DescAcrEntr.vAcresSubtot.ehZero());
         }},
        {"nome_sem_documento_cai", "[Destinatario]\nDest_CNPJCPF=\nDest_xNome=FULANO\n",
         [](const Importacao& r) {
             // A name without a document is dropped along with it.
             EXPECT_EQ(r.cfe.Dest.CNPJCPF, "");
             EXPECT_EQ(r.cfe.Dest.xNome, "");
         }},
        {"nome_com_documento", "[destinatario]\ndest_cnpjcpf= 12345678909 \nDest_xNome=D'AVILA\n",
         [](const Importacao& r) {
             // Section and key names match whatever their case, the document is trimmed and the
             // apostrophe in the name is kept.
             EXPECT_EQ(r.cfe.Dest.CNPJCPF, "12345678909");
             EXPECT_EQ(r.cfe.Dest.xNome, "D'AVILA");
         }},
        {"rua_em_branco_sem_entrega",
         "[Destinatario]\nDest_Ender_xLgr=   \nDest_Ender_xMun=SAO PAULO\n",
         [](const Importacao& r) {
             // A blank street discards the whole delivery address, even with a city given.
             EXPECT_EQ(r.cfe.Entrega.xLgr, "");
             EXPECT_EQ(r.cfe.Entrega.xMun, "");
         }},
        {"entrega_completa",
         "[Destinatario]\nDest_Ender_xLgr=RUA A\nDest_Ender_nro=10\nDest_Ender_xBairro=CENTRO\n"
         "Dest_Ender_xMun=SAO PAULO\nDest_Ender_UF=SP\n",
         [](const Importacao& r) {
             EXPECT_EQ(r.cfe.Entrega.xLgr, "RUA A");
             EXPECT_EQ(r.cfe.Entrega.nro, "10");
             EXPECT_EQ(r.cfe.Entrega.xCpl, "");
             EXPECT_EQ(r.cfe.Entrega.xBairro, "CENTRO");
             EXPECT_EQ(r.cfe.Entrega.xMun, "SAO PAULO");
             EXPECT_EQ(r.cfe.Entrega.UF, "SP");
         }},
        {"pagamentos",
         "[Pagamentos]\nnPagItens=6\n001_tPag=fpPix\n001_vPag=5,00\n002_tPag=fpTroco\n"
         "002_vPag=1,00\n003_tPag=fpCartaoDebito\n003_vPag=7,5\n004_tPag=fpTroco\n"
         "004_vPag=2,50\n005_tPag=\n005_vPag=1\n006_tPag=fpdinheiro\n006_vPag=2\n",
         [](const Importacao& r) {
             // Of six entries the two fpTroco ones are change, not payments, leaving four; fpPix,
             // an empty name and the lower-case "fpdinheiro" all become mpOutros, and vTroco is
             // the later change, 2.50, not the sum 3.50.
             ASSERT_EQ(r.cfe.Pagto.Count(), 4);
             EXPECT_EQ(r.cfe.Pagto[0].cMP, TCodigoMP::mpOutros);
             EXPECT_EQ(r.cfe.Pagto[0].vMP, moeda("5"));
             EXPECT_EQ(r.cfe.Pagto[1].cMP, TCodigoMP::mpCartaodeDebito);
             EXPECT_EQ(r.cfe.Pagto[1].vMP, moeda("7.5"));
             EXPECT_EQ(r.cfe.Pagto[2].cMP, TCodigoMP::mpOutros); // empty name
             EXPECT_EQ(r.cfe.Pagto[3].cMP, TCodigoMP::mpOutros); // names are case-sensitive
             EXPECT_EQ(r.cfe.Pagto.vTroco, moeda("2.50"));       // the later change wins
         }},
        {"observacoes_anp_antes_de_cest_e_combustivel",
         "[Itens]\nnProdItens=1\n001_Prod_CEST=0600500\n001_Prod_comb_cProdANP=320102001\n"
         "001_Prod_infAdProd=LOTE 7\n[Informacoes]\nInfAdic_infCpl=OBRIGADO\n",
         [](const Importacao& r) {
             // The ANP observation comes before the CEST one; with CFIDCPCTR set to "3" the item
             // counts as EhCombustivel, while the next case shows a non-numeric CFIDCPCTR leaves
             // it false.
             const TProd& p = r.cfe.Det[0].Prod;
             ASSERT_EQ(p.obsFiscoDet.Count(), 2);
             EXPECT_EQ(p.obsFiscoDet[0].xCampoDet, "Cod. Produto ANP");
             EXPECT_EQ(p.obsFiscoDet[0].xTextoDet, "320102001");
             EXPECT_EQ(p.obsFiscoDet[1].xCampoDet, "Cod. CEST");
             EXPECT_EQ(p.obsFiscoDet[1].xTextoDet, "0600500");
             EXPECT_TRUE(p.EhCombustivel);
             EXPECT_EQ(r.cfe.Det[0].infAdProd, "LOTE 7");
             EXPECT_EQ(r.cfe.InfAdic.infCpl, "OBRIGADO");
         },
         [] {
             TVDConfig c;
             c.CFIDCPCTR = "3";
             return c;
         }()},
        {"casas_decimais_nao_numericas_nao_sao_combustivel", "[Itens]\nnProdItens=1\n",
         [](const Importacao& r) { EXPECT_FALSE(r.cfe.Det[0].Prod.EhCombustivel); },
         [] {
             TVDConfig c;
             c.CFIDCPCTR = "x";
             return c;
         }()},
    };
    // Every case is imported under each locale, each through a file of its own.
    emCadaLocale([&] {
        for (const auto& c : casos) {
            SCOPED_TRACE(c.nome);
            auto r = importarTexto(c.ini, c.config);
            ASSERT_TRUE(r->ok) << r->erro;
            c.verificar(*r);
        }
    });
}

// The counter and the sums belong to the sale: a second import into the same sale continues
// them (satAbreVenda clears them), while the item records are those of the last import only.
TEST(ImportacaoVenda, ContadorESomasSaoDaVenda) {
    ArquivoIni arquivo("[Itens]\nnProdItens=2\n001_Prod_vDesc=1\n002_Prod_vDesc=1\n");
    TCFe cfe;
    TCargaVenda venda;
    std::string erro;
    // Two items with a vDesc of 1 each give a counter of 2 and a discount sum of 2.
    ASSERT_TRUE(satCarregaVenda(arquivo.caminho(), filaPadrao(), {}, cfe, venda, erro));
    EXPECT_EQ(venda.contadorItens, 2);
    EXPECT_EQ(venda.somaRatDesc, moeda("2"));
    // With venda.limpar and ClearSessao between imports the second one gives the same 2 records,
    // nItem 2 on the second item and a discount sum of 2.
    venda.limpar();
    cfe.ClearSessao();
    ASSERT_TRUE(satCarregaVenda(arquivo.caminho(), filaPadrao(), {}, cfe, venda, erro));
    EXPECT_EQ(venda.listaICF.size(), 2u);
    EXPECT_EQ(cfe.Det[1].nItem, 2);
    EXPECT_EQ(venda.somaRatDesc, moeda("2"));
}

TEST(ImportacaoVenda, ArquivoAusenteFalhaComMensagem) {
    // A missing file fails with the path in the message and leaves the CFe without items.
    auto r = importar("/nao/existe/SAT.ini");
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->erro, "Não foi possível abrir /nao/existe/SAT.ini");
    EXPECT_EQ(r->cfe.Det.Count(), 0);
}

// A wrong count must not turn into millions of empty lines (the queue would hang on it); the
// sale is refused before any line is read.
TEST(ImportacaoVenda, QuantidadesAlemDoLimiteSaoRecusadas) {
    // The count is checked before any line is read; 4294967297 is 2^32 + 1, and the message shows
    // the whole number, as it shows 2001504 without its leading spaces.
    const struct {
        std::string texto, erro;
    } casos[] = {
        {"[Itens]\nnProdItens=10000\n", "nProdItens = 10000: a venda pode ter no máximo 9999."},
        {"[Itens]\nnProdItens=4294967297\n",
         "nProdItens = 4294967297: a venda pode ter no máximo 9999."},
        {"[Pagamentos]\nnPagItens=                       2001504\n",
         "nPagItens = 2001504: a venda pode ter no máximo 9999."},
    };
    for (const auto& c : casos) {
        auto r = importarTexto(c.texto);
        EXPECT_FALSE(r->ok) << c.texto;
        EXPECT_EQ(r->erro, c.erro) << c.texto;
        EXPECT_EQ(r->cfe.Det.Count(), 0) << c.texto;
    }
    // The limits themselves are fine.
    auto r = importarTexto("[Itens]\nnProdItens=9999\n[Pagamentos]\nnPagItens=9999\n");
    EXPECT_TRUE(r->ok) << r->erro;
    EXPECT_EQ(r->cfe.Det.Count(), 9999);
}

TEST(LerValorIni, TiposEPadroes) {
    // One INI text covers every case; the lookups name the section "s" while the text has "[S]",
    // so section names must match whatever their case.
    const TIniFile ini = TIniFile::deTexto("[S]\nTexto=  abc  \nInteiro=42\nHexa=0x10\nRuim=4a\n"
                                           "Virgula=12,50\nNegativo=-1,5\nPonto=24.90\n"
                                           "Expoente=1,5E2\nMilhar=1.234,56\nVazio=\n"
                                           "Infinito=inf\n007_vPag=7\n1000_vPag=1000\n"
                                           "Data=05/03/2024\nMomento=05/03/2024 14:30:15\n");
    const struct {
        const char* chave;
        const char* tipo;
        TVariante padrao;
        int indice;
        TVariante esperado;
    } casos[] = {
        {"Texto", "C", std::string(), 0, std::string("abc")},
        {"Falta", "C", std::string("p"), 0, std::string("p")},
        {"Inteiro", "I", std::int64_t{1}, 0, std::int64_t{42}},
        {"Hexa", "I", std::int64_t{1}, 0, std::int64_t{16}},
        {"Ruim", "I", std::int64_t{1}, 0, std::int64_t{1}},
        {"Falta", "I", std::int64_t{1}, 0, std::int64_t{1}},
        {"Virgula", "N", 0.0, 0, 12.5},
        {"Negativo", "N", 0.0, 0, -1.5},
        {"Ponto", "N", 0.0, 0, 0.0},
        {"Expoente", "N", 0.0, 0, 150.0},
        {"Milhar", "N", 0.0, 0, 0.0},
        {"Vazio", "N", 9.0, 0, 9.0},
        {"Infinito", "N", 0.0, 0, 0.0},
        {"vPag", "N", 0.0, 7, 7.0},
        {"vPag", "N", 0.0, 1000, 1000.0},
        {"Data", "D", 0.0, 0, codificarData(2024, 3, 5)},
        {"Momento", "DT", 0.0, 0, codificarDataHora(2024, 3, 5, 14, 30, 15)},
        {"Texto", "D", 0.0, 0, 0.0},
    };
    // Only a comma is a decimal separator in either locale: "24.90", "1.234,56" and "inf" read as
    // 0 rather than the default, a missing or empty key gives the default, "4a" falls back to the
    // default, "0x10" reads as 16 and text read as a date gives 0.
    emCadaLocale([&] {
        for (const auto& c : casos) {
            SCOPED_TRACE(std::string(c.chave) + " " + c.tipo);
            EXPECT_EQ(lerValorIni(ini, "s", c.chave, c.tipo, c.padrao, c.indice), c.esperado);
        }
    });
}
