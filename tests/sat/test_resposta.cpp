// Parsing the device's answers and status, and the lenient Base64 decoder.

#include "sat/OrvSATClass.h"
#include "sat/OrvSATConfig.h"
#include "sat/OrvSATResposta.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orv;

namespace {

// One row of the answer table: the raw text and the value each accessor must give for it. `campos`
// is how many '|'-separated fields RetornoLst holds, and an empty last field counts, so "1|2|" has
// 3.
struct CasoResposta {
    const char* nome;
    const char* resposta;
    int numeroSessao, codigoDeRetorno, codigoDeErro;
    const char* mensagemRetorno;
    int codigoSEFAZ;
    const char* mensagemSEFAZ;
    std::size_t campos;
};

class Resposta : public ::testing::TestWithParam<CasoResposta> {};

// Parses each row with setRetornoStr and checks every accessor, and also that RetornoStr gives
// back the raw text unchanged, trimmed fields included.
TEST_P(Resposta, Campos) {
    const CasoResposta& c = GetParam();
    TOrvSATResposta r;
    r.setRetornoStr(c.resposta);
    EXPECT_EQ(r.numeroSessao(), c.numeroSessao);
    EXPECT_EQ(r.codigoDeRetorno(), c.codigoDeRetorno);
    EXPECT_EQ(r.codigoDeErro(), c.codigoDeErro);
    EXPECT_EQ(r.mensagemRetorno(), c.mensagemRetorno);
    EXPECT_EQ(r.codigoSEFAZ(), c.codigoSEFAZ);
    EXPECT_EQ(r.mensagemSEFAZ(), c.mensagemSEFAZ);
    EXPECT_EQ(r.RetornoLst().size(), c.campos);
    EXPECT_EQ(r.RetornoStr(), c.resposta);
}

// Codes with leading zeros read as numbers ("06000" gives 6000) and text fields are trimmed. In
// the six-field rows the message is the third field and the SEFAZ message the fifth. In the
// seven-field rows they are the fourth and sixth. With four fields or fewer the message is the
// whole answer. Letters make a number read 0. A SEFAZ code "12 " with a trailing space reads 0,
// while "123" reads 123.
INSTANTIATE_TEST_SUITE_P(
    Tabela, Resposta,
    ::testing::Values(
        CasoResposta{"venda_com_zeros", "123|06000|0000|Emitido com sucesso|||QUJD", 123, 6000, 0,
                     "Emitido com sucesso", 0, "", 7},
        CasoResposta{"status_sem_codigo_de_quatro_digitos", "5|10000|Resposta com Sucesso|||900004019",
                     5, 10000, 0, "Resposta com Sucesso", 0, "", 6},
        CasoResposta{"rejeicao_com_sefaz", "77|06010|1999| Erro nao identificado |12 | msg sefaz |x",
                     77, 6010, 1999, "Erro nao identificado", 0, "msg sefaz", 7},
        CasoResposta{"codigo_sefaz_numerico", "77|06010|1999|Rejeitado|123|Mensagem|", 77, 6010, 1999,
                     "Rejeitado", 123, "Mensagem", 7},
        CasoResposta{"sem_barra", "resposta qualquer", 0, 0, 0, "resposta qualquer", 0, "", 1},
        CasoResposta{"dois_campos", "1|2", 1, 2, 0, "1|2", 0, "", 2},
        CasoResposta{"barra_final", "1|2|", 1, 2, 0, "1|2|", 0, "", 3},
        CasoResposta{"curta_com_codigo", "9|06001|1234|Falha", 9, 6001, 1234, "9|06001|1234|Falha", 0,
                     "", 4},
        CasoResposta{"numeros_invalidos", "abc|6x000|12a4|m|s|ms", 0, 0, 0, "12a4", 0, "s", 6},
        CasoResposta{"vazia", "", 0, 0, 0, "", 0, "", 0}),
    [](const auto& info) { return std::string(info.param.nome); });

// Fields 0..26 (27) of a status answer; with `listaFinal` one more field at 22.
std::string status(const std::string& estado, bool listaFinal, const std::string& bateria = "ALTO",
                   const std::string& lan = "CONECTADO") {
    // Field order: session, code, message, two empty, NSERIE (5), LAN type (6), IP, MAC, mask,
    // gateway, DNS1, DNS2, LAN status (13), battery (14), total and used memory, DH_ATUAL (17),
    // VER_SB, VER_LAYOUT (19), ULTIMO_CFe (20), LISTA_INICIAL (21).
    std::string r = "321|10000|Resposta com Sucesso|||900004019|PPPoE|10.0.0.5|00:11:22:33:44:55|"
                    "255.255.255.0|10.0.0.1|8.8.8.8|8.8.4.4|" + lan + "|" + bateria +
                    "|4 GB|1 MB|20241031235958|01.00.00|0.08|35241008723218000186599000040190000010000019|"
                    "35240108723218000186599000040190000010000010|";
    // LISTA_FINAL goes in as field 22, which pushes the four dates and the state one place on, to
    // 28 fields.
    if (listaFinal)
        r += "35241008723218000186599000040190000010000019|";
    // The certificate expiry is padded with spaces so the tests see date fields trimmed before
    // they are read.
    return r + "20241031120000|20241030|20230101000000|  20281231000000 |" + estado;
}

} // namespace

// With 27 fields there is no LISTA_FINAL, so it stays empty. "20241031235958" decodes to
// 2024-10-31 23:59:58. The network fields (type, IP, mask, gateway, DNS) land in TRede, not in the
// status.
TEST(Status, VinteESeteCamposSemListaFinal) {
    TOrvSATResposta r;
    r.setRetornoStr(status("DESBLOQUEADO", false));
    ASSERT_EQ(r.RetornoLst().size(), 27u);
    TOrvSATStatus s;
    TRede rede;
    lerStatusOperacional(r, s, rede);
    EXPECT_EQ(s.NSERIE, "900004019");
    EXPECT_EQ(s.LAN_MAC, "00:11:22:33:44:55");
    EXPECT_EQ(s.STATUS_LAN, TOrvSATStatusLan::lanCONECTADO);
    EXPECT_EQ(s.NIVEL_BATERIA, TOrvSATNivelBateria::batALTO);
    EXPECT_EQ(s.MT_TOTAL, "4 GB");
    EXPECT_EQ(s.MT_USADA, "1 MB");
    EXPECT_EQ(s.DH_ATUAL, codificarDataHora(2024, 10, 31, 23, 59, 58));
    EXPECT_EQ(s.VER_SB, "01.00.00");
    EXPECT_EQ(s.VER_LAYOUT, "0.08");
    EXPECT_EQ(s.ULTIMO_CFe, "35241008723218000186599000040190000010000019");
    EXPECT_EQ(s.LISTA_INICIAL, "35240108723218000186599000040190000010000010");
    EXPECT_EQ(s.LISTA_FINAL, "");
    EXPECT_EQ(s.DH_CFe, codificarDataHora(2024, 10, 31, 12, 0, 0));
    EXPECT_EQ(s.DH_ULTIMA, codificarData(2024, 10, 30));  // date only: midnight
    EXPECT_EQ(s.CERT_EMISSAO, codificarData(2023, 1, 1));
    EXPECT_EQ(s.CERT_VENCIMENTO, codificarData(2028, 12, 31));
    EXPECT_EQ(s.ESTADO_OPERACAO, TOrvSATEstadoOperacao::opDESBLOQUEADO);
    EXPECT_EQ(rede.tipoLan, TTipoLan::lanPPPoE);
    EXPECT_EQ(rede.lanIP, "10.0.0.5");
    EXPECT_EQ(rede.lanMask, "255.255.255.0");
    EXPECT_EQ(rede.lanGW, "10.0.0.1");
    EXPECT_EQ(rede.lanDNS1, "8.8.8.8");
    EXPECT_EQ(rede.lanDNS2, "8.8.4.4");
}

// With 28 fields the reader takes field 22 as LISTA_FINAL and finds every later field one place
// on. The state "2" is given as a number and still reads as opBLOQUEIO_CONTRIBUINTE.
TEST(Status, VinteEOitoCamposDeslocamAPartirDoCampo22) {
    TOrvSATResposta r;
    r.setRetornoStr(status("2", true));
    ASSERT_EQ(r.RetornoLst().size(), 28u);
    TOrvSATStatus s;
    TRede rede;
    lerStatusOperacional(r, s, rede);
    EXPECT_EQ(s.LISTA_FINAL, "35241008723218000186599000040190000010000019");
    EXPECT_EQ(s.DH_CFe, codificarDataHora(2024, 10, 31, 12, 0, 0));
    EXPECT_EQ(s.CERT_VENCIMENTO, codificarData(2028, 12, 31));
    EXPECT_EQ(s.ESTADO_OPERACAO, TOrvSATEstadoOperacao::opBLOQUEIO_CONTRIBUINTE);
}

// Names match in any case ("bloqueio_sefaz", "Medio") and the state may be a number ("4"). An
// unknown or empty state reads opDESBLOQUEADO and an unknown or empty battery reads batALTO. Any
// LAN text not known, including "" and "x", reads lanNAO_CONECTADO.
TEST(Status, TextosDosEstadosEDaBateria) {
    struct Caso {
        const char* estado;
        TOrvSATEstadoOperacao esperado;
        const char* bateria;
        TOrvSATNivelBateria bateriaEsperada;
        const char* lan;
        TOrvSATStatusLan lanEsperada;
    } casos[] = {
        {"bloqueio_sefaz", TOrvSATEstadoOperacao::opBLOQUEIO_SEFAZ, "baixo",
         TOrvSATNivelBateria::batBAIXO, "conectado", TOrvSATStatusLan::lanCONECTADO},
        {"4", TOrvSATEstadoOperacao::opBLOQUEIO_DESATIVACAO, "Medio", TOrvSATNivelBateria::batMEDIO,
         "NAO_CONECTADO", TOrvSATStatusLan::lanNAO_CONECTADO},
        {"outro", TOrvSATEstadoOperacao::opDESBLOQUEADO, "cheia", TOrvSATNivelBateria::batALTO, "",
         TOrvSATStatusLan::lanNAO_CONECTADO},
        {"", TOrvSATEstadoOperacao::opDESBLOQUEADO, "", TOrvSATNivelBateria::batALTO, "x",
         TOrvSATStatusLan::lanNAO_CONECTADO},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.estado);
        TOrvSATResposta r;
        r.setRetornoStr(status(c.estado, false, c.bateria, c.lan));
        TOrvSATStatus s;
        TRede rede;
        lerStatusOperacional(r, s, rede);
        EXPECT_EQ(s.ESTADO_OPERACAO, c.esperado);
        EXPECT_EQ(s.NIVEL_BATERIA, c.bateriaEsperada);
        EXPECT_EQ(s.STATUS_LAN, c.lanEsperada);
    }
    EXPECT_EQ(TOrvSATStatus::EstadoOperacaoToStr(TOrvSATEstadoOperacao::opBLOQUEIO_AUTONOMO),
              "BLOQUEIO_AUTONOMO");
    // A value with no name, 9 here, gives an empty string.
    EXPECT_EQ(TOrvSATStatus::EstadoOperacaoToStr(static_cast<TOrvSATEstadoOperacao>(9)), "");
    EXPECT_EQ(TOrvSATStatus::NivelBateriaToStr(TOrvSATNivelBateria::batMEDIO), "MEDIO");
    EXPECT_EQ(TOrvSATStatus::StatusLanToStr(TOrvSATStatusLan::lanNAO_CONECTADO), "NAO_CONECTADO");
    // `ok` starts true so the test sees StrToNivelBateria set it false for "nada", while still
    // returning batALTO. StrToEstadoOperacao then sets it back to true.
    bool ok = true;
    EXPECT_EQ(TOrvSATStatus::StrToNivelBateria(ok, "nada"), TOrvSATNivelBateria::batALTO);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TOrvSATStatus::StrToEstadoOperacao(ok, "Bloqueio_Autonomo"),
              TOrvSATEstadoOperacao::opBLOQUEIO_AUTONOMO);
    EXPECT_TRUE(ok);
}

// A short status answer throws EOrvSATRespostaInvalida before anything is written, so NSERIE keeps
// "anterior". This holds for the 8-field answer and for the 26-field one.
TEST(Status, RespostaCurtaEhIncompletaENaoMudaOStatus) {
    TOrvSATResposta r;
    r.setRetornoStr("1|10000|0000|ok|0||900004019|DHCP");
    TOrvSATStatus s;
    s.NSERIE = "anterior";
    TRede rede;
    EXPECT_THROW(lerStatusOperacional(r, s, rede), EOrvSATRespostaInvalida);
    // Cutting at the last '|' drops the state field, leaving 26 of the 27 fields. The message then
    // names session 321 and code 10000 from the first two fields.
    r.setRetornoStr(status("0", false).substr(0, status("0", false).rfind('|')));  // 26 fields
    try {
        lerStatusOperacional(r, s, rede);
        ADD_FAILURE() << "no error";
    } catch (const EOrvSATRespostaInvalida& e) {
        EXPECT_STREQ(e.what(), "Resposta do SAT incompleta na sessão 321: retorno 10000 com 26 "
                               "campos, o leiaute tem 27");
    }
    EXPECT_EQ(s.NSERIE, "anterior");
}

// motivoRespostaIlegivel returns "" whenever session and fields can be read, even if the answer is
// short or empty. It gives a reason only when there is no '|' or the first field is no valid
// session. " 000123" and 999999 pass; "-5", 1000000, "12a" and an empty first field do not.
TEST(Resposta, Ilegivel) {
    struct Caso {
        const char* resposta;
        const char* motivo;
    } casos[] = {
        {"", ""}, // no answer at all: session 0, code 0
        {"123|06000|0000|ok|0||", ""},
        {" 000123|06000", ""},
        {"999999|08000", ""},
        {"lixo sem separador", "sem separador de campos"},
        {"123", "sem separador de campos"},
        {"12a|06000|0000|ok|0||", "número de sessão inválido"},
        {"|06000|0000|ok|0||", "número de sessão inválido"},
        {"-5|06000", "número de sessão inválido"},
        {"1000000|08000", "número de sessão inválido"},
    };
    for (const auto& c : casos) {
        TOrvSATResposta r;
        r.setRetornoStr(c.resposta);
        EXPECT_EQ(motivoRespostaIlegivel(r), c.motivo) << c.resposta;
    }
}

// Eight digits give a date at midnight and fourteen give date and time, with spaces around them
// trimmed. In "20240229xx3015" the letters stand in the hour, which then reads 0, and minutes and
// seconds still read 30 and 15. 2024-02-29 is a leap day and is accepted.
TEST(Status, DataHora) {
    EXPECT_EQ(lerDataHoraStatus("20240229"), codificarData(2024, 2, 29));
    EXPECT_EQ(lerDataHoraStatus("20240229xx3015"), codificarDataHora(2024, 2, 29, 0, 30, 15));
    EXPECT_EQ(lerDataHoraStatus(" 20241231235959 "), codificarDataHora(2024, 12, 31, 23, 59, 59));
    // Empty, 10 or 4 characters, letters in the date, month 13 and an all-zero date each decode to
    // 0.
    for (const char* invalida : {"", "2023022912", "ABCD0101", "20241301", "2024", "00000000"})
        EXPECT_EQ(lerDataHoraStatus(invalida), 0) << invalida;
}

// Spaces and CR/LF anywhere are skipped and padding is optional. A final group of two characters
// gives one byte and three characters give two, while a single leftover character gives nothing.
// "//79" shows bytes above 0x7f come out whole, and a lone '*' gives an empty result.
TEST(Base64, Tolerante) {
    EXPECT_EQ(decodificarBase64("PENGZT4="), "<CFe>");
    EXPECT_EQ(decodificarBase64("PEN\r\nGZT4"), "<CFe>");       // line break, no padding
    EXPECT_EQ(decodificarBase64(" P E N G Z T 4 = = "), "<CFe>");
    EXPECT_EQ(decodificarBase64("QQ"), "A");                      // incomplete final group
    EXPECT_EQ(decodificarBase64("QUI"), "AB");
    EXPECT_EQ(decodificarBase64("Q"), "");
    EXPECT_EQ(decodificarBase64("//79"), "\xff\xfe\xfd");
    EXPECT_EQ(decodificarBase64("*"), "");
}
