// The stdcall binding on Windows against a real 32-bit DLL: the forwarding DLL, with plain and
// with decorated export names, drives the emulator that satemu-ponte-servidor runs beside Wine.
// The device answers in Windows-1252, the system's ANSI page, and takes its texts in it.

#include "sat/OrvSAT.h"

#include "VendaSimples.h"

#include <gtest/gtest.h>

#include <string>

using namespace orv;

namespace {

// The build tree's paths are the host's; under Wine the host's root is drive Z:.
std::string caminhoWindows(std::string caminho) {
    if (!caminho.empty() && caminho[0] == '/') caminho = "Z:" + caminho;
    for (char& c : caminho)
        if (c == '/') c = '\\';
    return caminho;
}

struct Sabor {
    const char* nome;
    const char* dll;
};

class Ponte : public ::testing::TestWithParam<Sabor> {
protected:
    void SetUp() override {
        sat.setModelo(TOrvSATModelo::satDinamico_stdcall);
        sat.setNomeDLL(caminhoWindows(GetParam().dll));
        sat.OnGetcodigoDeAtivacao = [this](std::string& c) { c = codigo; };
        sat.OnGetsignAC = [](std::string& c) {
            c = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";
        };
        sat.Config().ide_CNPJ = "16716114000172";
        sat.Config().emit_CNPJ = "08723218000186";
        sat.Config().emit_IE = "149626224113";
        sat.Config().emit_cRegTribISSQN = TRegTribISSQN::RTISSNenhum;
        sat.Config().emit_indRatISSQN = TindRatISSQN::irNao;
        sat.Config().PaginaDeCodigo = 0;
    }

    TOrvSAT sat;
    std::string codigo = "12345678";
};

} // namespace

TEST_P(Ponte, StatusEVendaPeloEmulador) {
    sat.Inicializar();
    sat.ConsultarStatusOperacional();
    EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 10000) << sat.RespostaComando();
    EXPECT_EQ(sat.Status().NSERIE, "900004019");
    EXPECT_EQ(sat.Status().ESTADO_OPERACAO, TOrvSATEstadoOperacao::opDESBLOQUEADO);

    preencherVendaSimples(sat);
    sat.EnviarDadosVenda();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno(), 6000) << sat.RespostaComando();
    // "ú" came as one Windows-1252 byte and reads back through the ANSI page.
    EXPECT_EQ(sat.Resposta().mensagemRetorno(), "Emitido com sucesso + conteúdo notas.");
    const std::string chave = sat.CFe().infCFe.ID;
    EXPECT_EQ(chave.size(), 44u) << chave;

    // The optional export resolved as well: the device gives the sale's answer back.
    sat.ConsultarUltimaSessaoFiscal();
    EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 6000) << sat.RespostaComando();
}

// Texts go to the device as the ANSI page's bytes: an activation code with accented letters
// works only as the very bytes it was set with.
TEST_P(Ponte, TextosVaoComoBytesDaPaginaAnsi) {
    sat.Inicializar();
    const std::string novo = "\xe7\xf3"
                             "digo12"; // "çódigo12" in Windows-1252
    sat.TrocarCodigoDeAtivacao("", 1, novo);
    ASSERT_EQ(sat.Resposta().codigoDeRetorno(), 18000) << sat.RespostaComando();
    codigo = novo;
    struct Restaurar {
        TOrvSAT& sat;
        std::string& codigo;
        // By the emergency code, which holds whatever went wrong above.
        ~Restaurar() {
            sat.TrocarCodigoDeAtivacao("87654321", 2, "12345678");
            codigo = "12345678";
        }
    } restaurar{sat, codigo};

    sat.ConsultarStatusOperacional();
    EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 10000) << sat.RespostaComando();
    codigo = "çódigo12"; // the same letters in UTF-8 are other bytes
    sat.ConsultarStatusOperacional();
    EXPECT_NE(sat.Resposta().codigoDeRetorno(), 10000);
    EXPECT_EQ(sat.Resposta().mensagemRetorno(), "Código de ativação inválido");
}

INSTANTIATE_TEST_SUITE_P(Binding, Ponte,
                         ::testing::Values(Sabor{"nomes_simples", PONTE_SIMPLES},
                                           Sabor{"nomes_decorados", PONTE_DECORADA}),
                         [](const auto& info) { return std::string(info.param.nome); });
