// Hostile text: every text field of a sale INI and of a cancellation INI filled in turn with
// quotes, backslashes, line breaks, format and SQL-looking text, non-Latin characters, very long
// values and lines that are no key=value. The sale goes through or the device refuses it with its
// reason; what reaches the database is the text as the INI holds it ("?" where Windows-1252,
// the connection's code page, has no such character), with standard_conforming_strings on and
// off. A queue row without a usable INI text ends ER with a message that says so.

#include "CenarioFiscal.h"

#include "cfe/CFe.h"
#include "fiscal/ImportacaoVenda.h"
#include "support/Arquivos.h"
#include "support/Ini.h"
#include "support/Substituicoes.h"
#include "support/Texto.h"

#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace orv;
using namespace orv::teste;

namespace {

struct TValorHostil {
    const char* nome;
    std::string texto;
};

const std::vector<TValorHostil>& valoresHostis() {
    static const std::vector<TValorHostil> v = {
        {"apostrofos", "D'AVILA '' O'NEIL'"},
        {"aspas", "\"ASPAS\" \"\" DUPLAS"},
        {"barras", "C:\\PASTA\\ \\' \\\\ FIM\\"},
        {"crase", "CRASE ` FIM ``"},
        {"cr_lf", "ANTES\rMEIO\nDEPOIS"},
        {"formato", "%s %n %d %x %% %1$s"},
        {"sql", "'); DROP TABLE ZVNFCCFI; -- E'\\x41' $$ $q$"},
        {"grego", "ΑΒΓ αβγ ΣΩ"},
        {"emoji", "CAFÉ ☕ 😀 FIM"},
        {"longo", std::string(1500, 'A') + std::string(1500, 'z')},
        {"linha_sem_igual", "NORMAL\r\nlinha solta sem sinal de igual\r\n[secao quebrada"},
    };
    return v;
}

// What the database can hold of a text: Windows-1252, "?" for the rest.
std::string noBanco(const std::string& texto) {
    return ansiParaUtf8(utf8ParaAnsi(texto));
}

// A sale with every text field present (buyer, delivery address, item, additional data).
std::string vendaBase() {
    std::string ini = iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}, "11144477735", "CLIENTE");
    auto inserirApos = [&](const std::string& linha, const std::string& novas) {
        const auto p = ini.find(linha);
        ini.insert(p + linha.size(), novas);
    };
    inserirApos("Dest_xNome=CLIENTE\r\n",
                "Dest_Ender_xLgr=RUA A\r\nDest_Ender_nro=10\r\nDest_Ender_xCpl=CASA\r\n"
                "Dest_Ender_xBairro=CENTRO\r\nDest_Ender_xMun=SAO PAULO\r\nDest_Ender_UF=SP\r\n");
    inserirApos("001_Prod_xProd=CAMISETA BASICA\r\n", "001_Prod_infAdProd=SEM OBS\r\n");
    return ini + "[Informacoes]\r\nInfAdic_infCpl=OBRIGADO\r\n";
}

// The text with the value of `chave` replaced (the rest of the line after "chave=").
std::string comValor(std::string ini, const std::string& chave, const std::string& valor) {
    const auto p = ini.find("\n" + chave + "=");
    const auto inicio = p + chave.size() + 2;
    ini.replace(inicio, ini.find("\r\n", inicio) - inicio, valor);
    return ini;
}

// The value Orvane reads from the INI text, through a file as the pipelines read it: the
// reference for what must be stored.
std::string lidoDoIni(const std::string& ini, const std::string& secao, const std::string& chave) {
    TPastaTemp pasta;
    salvarTexto(pasta.caminho() + "ref.ini", ini);
    return trim(TIniFile(pasta.caminho() + "ref.ini").ReadString(secao, chave));
}

struct TCampoVenda {
    const char* secao;
    const char* chave;
    std::function<std::string(TCFe&)> noCupom;
};

const std::vector<TCampoVenda>& camposVenda() {
    static const std::vector<TCampoVenda> v = {
        {"Destinatario", "Dest_xNome", [](TCFe& c) { return c.Dest.xNome; }},
        {"Destinatario", "Dest_Ender_xLgr", [](TCFe& c) { return c.Entrega.xLgr; }},
        {"Destinatario", "Dest_Ender_nro", [](TCFe& c) { return c.Entrega.nro; }},
        {"Destinatario", "Dest_Ender_xCpl", [](TCFe& c) { return c.Entrega.xCpl; }},
        {"Destinatario", "Dest_Ender_xBairro", [](TCFe& c) { return c.Entrega.xBairro; }},
        {"Destinatario", "Dest_Ender_xMun", [](TCFe& c) { return c.Entrega.xMun; }},
        {"Itens", "001_Prod_xProd", [](TCFe& c) { return c.Det[0].Prod.xProd; }},
        {"Itens", "001_Prod_infAdProd", [](TCFe& c) { return c.Det[0].infAdProd; }},
        {"Informacoes", "InfAdic_infCpl", [](TCFe& c) { return c.InfAdic.infCpl; }},
    };
    return v;
}

// Runs with standard_conforming_strings as the parameter says, set on the database before
// Orvane's first connection.
class TextosHostis : public CenarioFiscal, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CenarioFiscal::SetUp();
        banco->executar("ALTER DATABASE " + banco->nome() +
                        " SET standard_conforming_strings = " + (GetParam() ? "on" : "off"));
    }
    std::int64_t operacao = 5000;
};

} // namespace

TEST_P(TextosHostis, EachSaleFieldGoesThroughVerbatimOrIsRefusedWithItsReason) {
    const std::string base = vendaBase();
    int emitidas = 0, recusadas = 0;
    for (const auto& campo : camposVenda()) {
        for (const auto& v : valoresHostis()) {
            SCOPED_TRACE(std::string(campo.chave) + " = " + v.nome);
            const std::string ini = comValor(base, campo.chave, v.texto);
            const std::string esperado = lidoDoIni(ini, campo.secao, campo.chave);
            const auto recno = enfileirarVenda(ini, ++operacao);
            const bool ok = orvane->emitir(recno);
            auto l = linha(recno);
            if (!ok) {
                // Refused: by the device, with its code and reason in the row.
                ++recusadas;
                std::cout << "  " << campo.chave << " = " << v.nome << ": " << l["CFIRETNFC"]
                          << std::endl;
                EXPECT_EQ(trim(l["CFIPRCNFC"]), "ER");
                EXPECT_EQ(l["CFISTANFC"], "6010") << l["CFIRETNFC"];
                EXPECT_NE(l["CFIRETNFC"].find("6010 - "), std::string::npos) << l["CFIRETNFC"];
                continue;
            }
            ++emitidas;
            ASSERT_EQ(trim(l["CFIPRCNFC"]), "CE");
            // The coupon stored in the row holds the text as the INI gave it.
            TCFe cupom;
            cupom.SetXMLString(trocarEspeciais(l["CFIXMLNFC"], 1));
            ASSERT_EQ(cupom.Det.Count(), 1);
            // (The document writer leaves accents out of every text.)
            EXPECT_EQ(campo.noCupom(cupom), removerAcentos(noBanco(esperado)));
            if (std::string(campo.chave) == "001_Prod_xProd") {
                EXPECT_EQ(valor("SELECT CFIDESICF FROM ZVICFCFI WHERE CFIOPEICF = " +
                                std::to_string(operacao)),
                          noBanco(esperado));
            }
            // The other fields are untouched by it.
            if (campo.chave != std::string("Dest_xNome")) {
                EXPECT_EQ(cupom.Dest.xNome, "CLIENTE");
            }
        }
    }
    std::cout << "standard_conforming_strings " << (GetParam() ? "on" : "off") << ": vendas "
              << emitidas << " emitidas, " << recusadas << " recusadas pelo SAT" << std::endl;
    conferirExatamenteUmaVez();
}

TEST_P(TextosHostis, CancellationOperatorAndJustificationAreStoredVerbatim) {
    for (const char* campo : {"usuario", "justificativa"}) {
        for (const auto& v : valoresHostis()) {
            SCOPED_TRACE(std::string(campo) + " = " + v.nome);
            const auto recno = enfileirarVenda(vendaBase(), ++operacao);
            ASSERT_TRUE(orvane->emitir(recno)) << linha(recno)["CFIRETNFC"];
            const bool usuario = std::string(campo) == "usuario";
            enfileirarCancelamento(recno, usuario ? v.texto : "OPERADOR",
                                   usuario ? "Cliente desistiu" : v.texto);
            const std::string ini = linha(recno)["CFICMDNFC"];
            ASSERT_TRUE(orvane->cancelar(recno)) << linha(recno)["CFIRETNFC"];
            EXPECT_EQ(trim(linha(recno)["CFIPRCNFC"]), "CC");
            const std::string k = linha(recno)["CFINCCNFC"];
            EXPECT_EQ(valor("SELECT CFIUSUMTC FROM ZVMTCCFI WHERE CFIOPEMTC = " + k),
                      noBanco(lidoDoIni(ini, "Identificacao", "Ide_usuario")));
            EXPECT_EQ(valor("SELECT CFIDESMTC FROM ZVMTCCFI WHERE CFIOPEMTC = " + k),
                      noBanco(lidoDoIni(ini, "Evento", "Justificativa")));
        }
    }
}

// A row whose INI text is missing or empty ends ER saying so; garbage ends ER with the device's
// refusal of a sale without items. Nothing is issued for any of them.
TEST_P(TextosHostis, RowWithoutAUsableSaleTextEndsInError) {
    const std::string semTexto = "0 - A operacao nao tem o texto da venda (CFICMDNFC vazio).";
    const std::string semItens = "6010 - ERRO: Rejeicao: o CF-e deve ter de 1 a 500 itens (tem 0)";
    const struct {
        const char* nome;
        std::string sql;
        const std::string& mensagem;
    } casos[] = {
        {"nulo", "NULL", semTexto},
        {"vazio", "''", semTexto},
        {"brancos", "E' \\r\\n\\t '", semTexto},
        {"lixo",
         "E'\\x01\\x02\\x7f\\u00ff\\u00fe[[[=]]]\\u0080=\\x1b[2J' || repeat('\\u00e9', 2000)",
         semItens},
        {"outro_documento", "'<CFe><infCFe/></CFe>'", semItens},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto recno = enfileirarVenda(vendaBase(), ++operacao);
        banco->executar("UPDATE ZVNFCCFI SET CFICMDNFC = " + c.sql +
                        " WHERE SR_RECNO = " + std::to_string(recno));
        EXPECT_FALSE(orvane->emitir(recno));
        auto l = linha(recno);
        EXPECT_EQ(trim(l["CFIPRCNFC"]), "ER");
        EXPECT_EQ(l["CFIRETNFC"].substr(0, c.mensagem.size()), c.mensagem) << l["CFIRETNFC"];
    }
    // The device issued nothing for them.
    EXPECT_TRUE(emitidos().empty());
}

INSTANTIATE_TEST_SUITE_P(StandardConformingStrings, TextosHostis, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "on" : "off"; });
