/*
 * Checks the rejection table and the texts built from it. Every row has a unique four-digit code,
 * a kind of Erro or Alerta, and a message stored at exactly 129 characters. mensagemRejeicao gives
 * that message back with its trailing blanks removed. textoErroSAT turns the device's answer
 * fields into the operator's error line, and textoIndicaErro decides which logged texts count as
 * errors.
 */
#include <set>

#include <gtest/gtest.h>

#include "fiscal/LogErro.h"
#include "fiscal/Rejeicoes.h"
#include "sat/OrvSATResposta.h"
#include "support/Texto.h"

using namespace orv;

TEST(TabelaRejeicoes, CadaCodigoUmaVezComLarguraFixa) {
    // 78 rows: adding or removing a row must change this count.
    EXPECT_EQ(tabelaRejeicoes.size(), 78u);
    std::set<std::string_view> codigos;
    std::size_t maisLonga = 0;
    for (const TRejeicao& r : tabelaRejeicoes) {
        SCOPED_TRACE(std::string(r.codigo));
        // insert reports false in .second when the code is already in the set, so a repeated code
        // fails here.
        EXPECT_TRUE(codigos.insert(r.codigo).second) << "repeated";
        // ASSERT returns from the whole test, not just this row, since the digit check below
        // relies on four characters.
        ASSERT_EQ(r.codigo.size(), 4u);
        EXPECT_EQ(r.codigo.find_first_not_of("0123456789"), std::string_view::npos);
        EXPECT_TRUE(r.tipo == "Erro" || r.tipo == "Alerta");
        // Every stored message has the same width of 129 characters, while the text handed out is
        // that width trimmed on the right.
        EXPECT_EQ(contarCaracteres(r.mensagem), 129u);
        const std::string mensagem = mensagemRejeicao(r.codigo);
        EXPECT_FALSE(mensagem.empty());
        EXPECT_EQ(mensagem, trimDireita(r.mensagem));
        maisLonga = std::max(maisLonga, contarCaracteres(mensagem));
        // The kind is only a label; alerts read like any other row.
        if (r.tipo == "Alerta") {
            EXPECT_TRUE(comecaCom(mensagem, "Alerta:"));
        }
    }
    // At least one message fills the whole width, so the width is no larger than the longest text
    // needs.
    EXPECT_EQ(maisLonga, 129u);
    // Code 1287 is one of the messages that fill the full width.
    EXPECT_EQ(contarCaracteres(mensagemRejeicao("1287")), 129u);
    EXPECT_EQ(tabelaRejeicoes.front().codigo, "1001");
    EXPECT_EQ(tabelaRejeicoes.back().codigo, "1999");
    // The lookup trims blanks around the code, so " 1207 " finds row 1207.
    EXPECT_EQ(mensagemRejeicao(" 1207 "), "Rejeição: CNPJ do emitente inválido");
    // An unknown code gives an empty string, not an error.
    EXPECT_EQ(mensagemRejeicao("0000"), "");
}

TEST(TextoErroSAT, RespostasDoEquipamento) {
    const struct {
        const char* nome;
        std::string resposta; // the device's answer line; "-" for no answer at all
        std::string esperado;
    } casos[] = {
        {"sem_resposta", "-", "ERRO: Problemas de comunicacao com o equipamento SAT."},
        {"tres_campos", "123|06010|1207", "ERRO: Problemas de comunicacao com o equipamento SAT."},
        {"codigo_da_tabela_logo_apos_o_ponto", "123|06010|1207|Rejeição: emitente inválido.|0|",
         "ERRO: Rejeicao: emitente invalido.Rejeicao: CNPJ do emitente invalido"},
        {"codigo_entre_brancos", "123|06010| 1999 |Falha.|0|",
         "ERRO: Falha.Rejeicao: Erro nao identificado"},
        {"codigo_desconhecido", "123|06010|9999|Situação estranha|0|", "ERRO: Situacao estranha"},
        {"codigo_vazio", "123|06010||Sem código|0|", "ERRO: Sem codigo"},
        {"alerta_como_qualquer_outro", "123|06010|1005|Aviso: |0|",
         "ERRO: Aviso: Alerta: Versao do leiaute do arquivo de entrada do SAT nao e a mais atual"},
        {"cinco_campos_sem_codigo", "123|06001|Código de ativação inválido||",
         "ERRO: Codigo de ativacao invalido"},
        {"cinco_campos_mensagem_com_digitos", "123|06004|Falha 2 no envio||",
         "ERRO: Falha 2 no envio"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        std::vector<std::string> campos;
        // "-" leaves campos empty, which is reported as a communication problem, the same as an
        // answer with only three fields.
        if (c.resposta != "-") {
            TOrvSATResposta resposta;
            resposta.setRetornoStr(c.resposta);
            campos = resposta.RetornoLst();
        }
        // The result is plain ASCII without accents. When the fourth field is a code in the table,
        // its message follows the device's text with no separator; an unknown or empty code leaves
        // the device's text alone.
        EXPECT_EQ(textoErroSAT(campos), c.esperado);
    }
}

TEST(LogErro, QuaisTextosSaoErro) {
    const struct {
        const char* texto;
        bool erro;
    } casos[] = {
        {"6010 - ERRO: Rejeicao: CNPJ do emitente invalido", true},
        {"0 - Falha ao conectar", true},
        {"0 - rejeitado pelo equipamento", true},
        {"0 - 3 nota(s) nao confirmadas", true},
        {"0 - Nota nao confirmada", false},
        {"0 - duplicate key value violates unique constraint", false},
        {"0 - ", false},
        {"", false},
    };
    // The texts are "code - message" log lines. A failure, a rejection, an ERRO text or a count of
    // unconfirmed notes is an error. A single unconfirmed note, a duplicate-key message or an
    // empty text is not.
    for (const auto& c : casos)
        EXPECT_EQ(textoIndicaErro(c.texto), c.erro) << c.texto;
}
