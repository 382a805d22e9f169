// The component's session frame, log and request files, on a stand-in library that records its
// calls and answers what the test tells it.

#include "sat/OrvSAT.h"

#include "support/Texto.h"

#include "Falso.h"
#include "Mensagem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace orv;
namespace fs = std::filesystem;

namespace {

// Reads in binary so CRLF and 8-bit bytes can be compared byte for byte.
std::string lerArquivo(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Builds device answers for the tests. Each three bytes make one 24-bit value, and four 6-bit
// groups are taken from bit 18 down. A tail of one or two bytes is padded with '='. For example,
// "A" (0x41) gives v = 0x410000, and groups 16 and 16 make "QQ==".
std::string base64(const std::string& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    std::size_t i = 0;
    // `i + 2 < size` stops the loop before a partial triple, which the tail block below handles.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6)
            r += abc[(v >> k) & 63];
    }
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size())
            v |= (unsigned char)bytes[i + 1] << 8;
        r += abc[(v >> 18) & 63];
        r += abc[(v >> 12) & 63];
        // With two tail bytes the third character carries bits 6..11; with one byte it is '='.
        r += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        r += '=';
    }
    return r;
}

// Each test gets its own temp folder named after it, cleared on entry and on exit. The component
// loads SATFALSO_GRAVA by cdecl, and `falso` is built from the same path so the test can script
// its answers and read its last call. Every log line is recorded with the busy flag it was logged
// under. `aoLogar` then lets a test act in the middle of a command.
class Sessao : public ::testing::Test {
protected:
    Sessao() : falso(SATFALSO_GRAVA) {
        pasta = fs::temp_directory_path() /
                (std::string("orv_sat_sessao_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run of the same test left behind.
        fs::remove_all(pasta);
        fs::create_directories(pasta);
        sat.setModelo(TOrvSATModelo::satDinamico_cdecl);
        sat.setNomeDLL(SATFALSO_GRAVA);
        sat.OnGravarLog = [this](const std::string& linha, bool&) {
            linhas.push_back(linha);
            // Records AguardandoResposta at the moment of each line, index for index with
            // `linhas`.
            ocupadoNaLinha.push_back(sat.AguardandoResposta());
            if (aoLogar)
                aoLogar(linha);
        };
    }
    ~Sessao() override { fs::remove_all(pasta); }

    // Needs an exact match with one whole logged line.
    bool logou(const std::string& linha) const {
        return std::find(linhas.begin(), linhas.end(), linha) != linhas.end();
    }

    Falso falso;
    TOrvSAT sat;
    fs::path pasta;
    std::vector<std::string> linhas;
    std::vector<bool> ocupadoNaLinha;
    // Empty unless a test sets it; called after the line is recorded.
    std::function<void(const std::string&)> aoLogar;
};

} // namespace

// Lines are cleared after Inicializar so only this command's two lines count. Both lines are
// logged while the component is not busy, so they frame the session from outside. The session
// number falls within 0..999998.
TEST_F(Sessao, LinhasDeAberturaEFechamentoForaDaSessao) {
    sat.Inicializar();
    linhas.clear();
    ocupadoNaLinha.clear();
    std::string resposta = sat.ConsultarSAT();
    int s = sat.numeroSessao();
    EXPECT_GE(s, 0);
    EXPECT_LE(s, 999998);
    const std::string esperado = std::to_string(s) + "|08000|0000|Operacao realizada|0||";
    EXPECT_EQ(resposta, esperado);
    EXPECT_EQ(sat.RespostaComando(), esperado);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0], "NumeroSessao: " + std::to_string(s) + " - Comando: ConsultarSAT");
    EXPECT_EQ(linhas[1], "NumeroSessao: " + std::to_string(s) + " - Resposta:" + esperado);
    EXPECT_FALSE(ocupadoNaLinha[0]);
    EXPECT_FALSE(ocupadoNaLinha[1]);
    EXPECT_FALSE(sat.AguardandoResposta());
}

// A command issued from the log hook in the middle of a sale is refused, with the sale's session
// in the message. The sale itself still runs to the end and reaches the library.
TEST_F(Sessao, ComandoDentroDoLogDaVendaEhRecusadoComASessaoDaVenda) {
    sat.Inicializar();
    std::string recusa;
    aoLogar = [&](const std::string& linha) {
        if (linha == "  Inicio do Envio")
            recusa = mensagemDe([&] { sat.ConsultarSAT(); });
    };
    sat.EnviarDadosVenda("<CFe/>");
    EXPECT_EQ(recusa, "SAT ocupado!\r\nAguardando resposta da sessão " + std::to_string(sat.numeroSessao()));
    // The sale went on and reached the library.
    EXPECT_EQ(falso.ultimaChamada().rfind("EnviarDadosVenda|", 0), 0u);
    EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 6001);
    EXPECT_TRUE(logou("  Inicio do Envio"));
    bool temTempo = false;
    // The prefix is 26 characters and " segundos" is 9, making 35. So a length above 36 requires
    // at least two characters of elapsed time between them.
    for (const auto& l : linhas)
        temTempo = temTempo || (l.rfind("  Tempo de Processamento: ", 0) == 0 && l.size() > 36 &&
                                l.substr(l.size() - 9) == " segundos");
    EXPECT_TRUE(temTempo);
}

// Without ValidarNumeroSessaoResposta, a mismatched session only logs an error line. The answer is
// still taken, with code 8000 and session 4242.
TEST_F(Sessao, SessaoDiferenteEhRegistradaEProcessada) {
    sat.OnGetNumeroSessao = [](int& n) { n = 7; };
    sat.Inicializar();
    falso.responder("4242|08000|0000|Resposta de outra sessao|0||");
    sat.ConsultarSAT();
    EXPECT_TRUE(logou("   ERRO: Sessao retornada pelo SAT [4242], diferente da enviada [7]."));
    EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 8000);
    EXPECT_EQ(sat.Resposta().numeroSessao(), 4242);

    // No answer at all (a null pointer) reads as session 0, which is what an ordinary command
    // checks against: no mismatch line.
    linhas.clear();
    falso.responder("{nulo}");
    sat.ConsultarStatusOperacional();
    // With nothing returned, the closing line is the session alone, with no " - Resposta:" part.
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[1], "NumeroSessao: 7");
}

// With validation on, a mismatch makes the component query the sent session. The expected numbers
// fit each command and each query drawing the next value from `proximo`: 100 and its query 101,
// then 102 and 103, then 104 and 105, then 106 and 107.
TEST_F(Sessao, ValidacaoDaSessaoConsultaRecuperaOuDesiste) {
    int proximo = 100;
    sat.OnGetNumeroSessao = [&](int& n) { n = proximo++; };
    sat.ValidarNumeroSessaoResposta = true;
    sat.Inicializar();
    falso.responder("4242|08000|0000|Outra|0||");

    // The queried session comes back: recovered, and its answer is the command's.
    sat.OnConsultarNumeroSessao = [](const std::string& dados, std::string& r) {
        // Echoes the queried session in `dados` back, so the query's answer matches and stands for
        // the command.
        r = dados + "|08000|0000|Recuperada|0||";
    };
    linhas.clear();
    EXPECT_EQ(mensagemDe([&] { sat.ConsultarSAT(); }), "(sem erro)");
    EXPECT_TRUE(logou("   Consultando Sessao [100], tentativa: 1"));
    EXPECT_TRUE(logou("   Sessao [100] recuperada com sucesso"));
    EXPECT_EQ(sat.Resposta().numeroSessao(), 100);

    // The device does not know the queried session.
    sat.OnConsultarNumeroSessao = [&](const std::string&, std::string& r) {
        // Code 11003 to the query makes the component give up, naming the command's own session,
        // 102.
        r = std::to_string(sat.numeroSessao()) + "|11003|0000|Sessao nao encontrada|0||";
    };
    EXPECT_EQ(mensagemDe([&] { sat.ConsultarSAT(); }), "ERRO: SAT nao respondeu a sessao [102]");
    EXPECT_FALSE(sat.AguardandoResposta());

    // Wrong again on the query: attempts exhausted.
    sat.OnConsultarNumeroSessao = nullptr;
    // With no handler the query goes to the library, which still answers 4242 and mismatches the
    // query's own session, 105.
    EXPECT_EQ(mensagemDe([&] { sat.ConsultarSAT(); }),
              "ERRO: Sessao retornada pelo SAT [4242], diferente da enviada [105].");
    EXPECT_FALSE(sat.AguardandoResposta());
    // The next command starts with a fresh count: it queries once more before giving up.
    linhas.clear();
    EXPECT_EQ(mensagemDe([&] { sat.ConsultarSAT(); }),
              "ERRO: Sessao retornada pelo SAT [4242], diferente da enviada [107].");
    EXPECT_TRUE(logou("   Consultando Sessao [106], tentativa: 1"));
}

// The earlier ConsultarSAT leaves an answer in place, so the test can see the throwing handler
// clear it. The error text passes through unchanged and the session closes with no answer. Busy is
// cleared.
TEST_F(Sessao, ChamadaQueFalhaFechaASessaoSemResposta) {
    sat.Inicializar();
    sat.ConsultarSAT();
    sat.OnConsultaStatusOperacional = [](std::string&) { throw std::runtime_error("cabo solto"); };
    linhas.clear();
    EXPECT_EQ(mensagemDe([&] { sat.ConsultarStatusOperacional(); }), "cabo solto");
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[1], "NumeroSessao: " + std::to_string(sat.numeroSessao()));
    EXPECT_FALSE(sat.AguardandoResposta());
    EXPECT_EQ(sat.Resposta().RetornoStr(), "");
    EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 0);
    EXPECT_EQ(sat.RespostaComando(), "");
}

// Without Inicializar, the cancel request is still written to "ADC" + key + "-env.xml". The XML
// declaration is prepended and the surrounding spaces are trimmed. Only after writing does it fail
// as not initialized.
TEST_F(Sessao, CancelamentoGravaOPedidoAntesDeVerificarAInicializacao) {
    sat.ConfigArquivos().SalvarEnvio = true;
    sat.ConfigArquivos().setPastaEnvio((pasta / "LOGs").string() + "/");
    const std::string chave = "35241008723218000186599000040190000010000019";
    sat.CFe().infCFe.ID = chave;
    // The key passed below is chCanc from the CFeCanc built from the CFe whose ID was just set.
    sat.CFe2CFeCanc();
    EXPECT_EQ(mensagemDe([&] { sat.CancelarUltimaVenda(sat.CFeCanc().infCFe.chCanc, " <CFeCanc/> "); }),
              "OrvSAT não foi inicializado corretamente");
    fs::path arq = pasta / "LOGs" / ("ADC" + chave + "-env.xml");
    EXPECT_EQ(lerArquivo(arq), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFeCanc/>");
    EXPECT_TRUE(logou("  Gravando XML Cancelamento enviado: " + arq.string()));

    // Blank or whitespace-only parameters, CR/LF included, are rejected by name.
    EXPECT_EQ(mensagemDe([&] { sat.CancelarUltimaVenda(" ", "x"); }), "Parâmetro: \"chave\" não informado");
    EXPECT_EQ(mensagemDe([&] { sat.CancelarUltimaVenda("CFe1", " "); }),
              "Parâmetro: \"dadosCancelamento\" não informado");
    EXPECT_EQ(mensagemDe([&] { sat.EnviarDadosVenda(" \r\n"); }), "Parâmetro: \"dadosVenda\" não informado");
}

// The request file is "AD", 14 characters, "-", the session padded to 6 digits, then "-env.xml".
// The 8-bit byte \xe3 is read as ANSI and sent as UTF-8 "ã". The file and the library call hold
// the same text.
TEST_F(Sessao, PedidoDeVendaGravadoNaSessaoEFalhaDeGravacao) {
    sat.ConfigArquivos().SalvarEnvio = true;
    sat.ConfigArquivos().setPastaEnvio(pasta.string());
    sat.Inicializar();
    sat.EnviarDadosVenda("<CFe>\xe3</CFe>");  // 8-bit text: read as ANSI, sent as UTF-8
    std::string s = std::to_string(sat.numeroSessao());
    // Pads the session to six digits, so 42 becomes "000042".
    s = std::string(6 - s.size(), '0') + s;
    std::vector<fs::path> arquivos;
    for (const auto& e : fs::directory_iterator(pasta))
        arquivos.push_back(e.path());
    ASSERT_EQ(arquivos.size(), 1u);
    std::string nome = arquivos[0].filename().string();
    ASSERT_EQ(nome.size(), 2 + 14 + 1 + 6 + 8u) << nome;
    EXPECT_EQ(nome.substr(0, 2), "AD");
    EXPECT_EQ(nome.substr(16), "-" + s + "-env.xml");
    const std::string enviado = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe>ã</CFe>";
    EXPECT_EQ(lerArquivo(arquivos[0]), enviado);
    EXPECT_EQ(falso.ultimaChamada(), "EnviarDadosVenda|" + std::to_string(sat.numeroSessao()) + "||" + enviado);

    // A request that cannot be written fails inside the session, before the library.
    falso.responder("");
    // Leaves a known last library call, so a later check can tell the sale never reached it.
    sat.ConsultarSAT();
    // A plain file standing where the folder should be makes the request write fail.
    std::ofstream(pasta / "arquivo") << "x";
    sat.ConfigArquivos().setPastaEnvio((pasta / "arquivo").string());
    linhas.clear();
    EXPECT_NE(mensagemDe([&] { sat.EnviarDadosVenda("<CFe/>"); }), "(sem erro)");
    EXPECT_EQ(falso.ultimaChamada().rfind("ConsultarSAT|", 0), 0u);
    ASSERT_FALSE(linhas.empty());
    EXPECT_EQ(linhas.back(), "NumeroSessao: " + std::to_string(sat.numeroSessao()));
    EXPECT_FALSE(sat.AguardandoResposta());
}

// A UTF-8 declaration is kept as written, in either quote style and any case. Another encoding's
// declaration is replaced and its 8-bit text converted (\xe7 becomes ç). Text with no declaration
// gets one added.
TEST_F(Sessao, GarantiaDeUtf8) {
    sat.Inicializar();
    struct Caso {
        const char* entrada;
        const char* enviado;
    } casos[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe>ç</CFe>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe>ç</CFe>"},
        {"<?xml version='1.0' encoding='utf-8'?><CFe/>", "<?xml version='1.0' encoding='utf-8'?><CFe/>"},
        // Another encoding's declaration is replaced, not followed by a second one.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><CFe>\xe7</CFe>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe>ç</CFe>"},
        {"<CFe>utf-8 sem declaracao</CFe>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe>utf-8 sem declaracao</CFe>"},
    };
    for (const auto& c : casos) {
        sat.EnviarDadosVenda(c.entrada);
        EXPECT_EQ(falso.ultimaChamada(),
                  "EnviarDadosVenda|" + std::to_string(sat.numeroSessao()) + "||" + c.enviado);
    }
}

// A line goes to the file only when the OnGravarLog handler leaves `tratado` false. The line is a
// 21-character stamp, " - ", the text in the one-byte ANSI page, and CRLF. The stamp begins with
// dd/mm/yy and has ':' at position 17.
TEST_F(Sessao, ArquivoDeLog) {
    sat.ArqLOG = (pasta / "sat.log").string();
    bool tratar = false;
    aoLogar = nullptr;
    sat.OnGravarLog = [&](const std::string&, bool& tratado) { tratado = tratar; };
    TDateTime antes = agora();
    sat.DoLog("Sessão ativa");
    tratar = true;
    sat.DoLog("só no evento");
    std::string conteudo = lerArquivo(pasta / "sat.log");
    // 21 stamp characters, 3 for " - ", 12 bytes for "Sessão ativa" with ã as one byte, and 2 for
    // CRLF. A second line would make the file longer, so the handled line was not written.
    ASSERT_EQ(conteudo.size(), 21 + 3 + 12 + 2u) << conteudo;
    EXPECT_EQ(conteudo.substr(21), " - Sess\xe3o ativa\r\n");
    std::string stamp = conteudo.substr(0, 21);
    EXPECT_EQ(stamp.substr(0, 8), formatarDataHora("dd/mm/yy", antes));
    EXPECT_EQ(stamp[17], ':');

    // A missing folder loses the line quietly.
    tratar = false;
    sat.ArqLOG = (pasta / "nao" / "existe.log").string();
    // Writing to a folder that does not exist raises no error, and the folder is not created.
    EXPECT_EQ(mensagemDe([&] { sat.DoLog("perdida"); }), "(sem erro)");
    EXPECT_FALSE(fs::exists(pasta / "nao"));
}

// Inicializar queries the status and takes the layout version from field 19. "0,08" with a comma
// reads as 0.08. VerificarVersaoSAT fails three ways: for a newer version, when the field cannot
// be read, and when the status code is not 10000. DesInicializar empties both status and network.
TEST_F(Sessao, VersaoDoLayoutPeloStatus) {
    const std::string status =
        "{s}|10000|Resposta com Sucesso|||900004019|DHCP|10.0.0.5|00:11:22:33:44:55|255.255.255.0|"
        "10.0.0.1|8.8.8.8|8.8.4.4|CONECTADO|ALTO|4 GB|1 MB|20241031235958|01.00.00|0,08|"
        "35241008723218000186599000040190000010000019|x|20241031120000|20241030|20230101|20281231|0";
    falso.responder(status);
    sat.Config().infCFe_versaoDadosEnt = 0;
    sat.Inicializar();
    EXPECT_DOUBLE_EQ(sat.Config().infCFe_versaoDadosEnt, 0.08);
    EXPECT_EQ(sat.Status().NSERIE, "900004019");
    EXPECT_EQ(sat.Rede().lanIP, "10.0.0.5");
    EXPECT_EQ(mensagemDe([&] { sat.VerificarVersaoSAT(0.09); }),
              "VerificarVersaoSAT: SAT não suporta a versão [0.09]");
    falso.responder(substituirTudo(status, "0,08", "abc"));
    EXPECT_EQ(mensagemDe([&] { sat.VerificarVersaoSAT(); }), "VerificarVersaoSAT: Falha ao ler versão do SAT");
    falso.responder("{s}|10001|Falha|||");
    EXPECT_EQ(mensagemDe([&] { sat.VerificarVersaoSAT(); }),
              "VerificarVersaoSAT: Erro ao ConsultarStatusOperacional");

    sat.DesInicializar();
    EXPECT_EQ(sat.Status().NSERIE, "");
    EXPECT_EQ(sat.Rede().lanIP, "");
}

// The stored XML gets a UTF-8 declaration when it has none. It is saved as "AD" + key + ".xml" in
// the sale folder. The ID is the Id attribute without its "CFe" prefix.
TEST_F(Sessao, DocumentoAutorizadoDecodificadoESalvo) {
    sat.ConfigArquivos().SalvarCFe = true;
    sat.ConfigArquivos().setPastaCFeVenda((pasta / "Enviados").string());
    sat.Inicializar();
    const std::string chave = "35241008723218000186599000040190000010000019";
    const std::string semDeclaracao = "<CFe><infCFe Id=\"CFe" + chave + "\"><ide><nCFe>000001</nCFe></ide></infCFe></CFe>";
    std::string b64 = base64(semDeclaracao);
    // The CR/LF inside the Base64 field checks that the decoder skips line breaks within an
    // answer.
    b64.insert(10, "\r\n");
    const std::string resto = "|20241031120000|CFe" + chave + "|10.00||QR";
    falso.responder("{s}|06000|0000|Emitido com sucesso + conteudo notas.|||" + b64 + resto);
    sat.EnviarDadosVenda("<CFe/>");
    const std::string esperado = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + semDeclaracao;
    EXPECT_EQ(sat.CFe().infCFe.ID, chave);
    EXPECT_EQ(sat.CFe().XMLOriginal(), esperado);
    fs::path arq = pasta / "Enviados" / ("AD" + chave + ".xml");
    EXPECT_EQ(lerArquivo(arq), esperado);
    EXPECT_TRUE(logou("  Gravando XML Venda recebido: " + arq.string()));

    // One with its own declaration is kept byte for byte.
    const std::string comDeclaracao = "<?xml version=\"1.0\"?>" + semDeclaracao;
    falso.responder("{s}|06000|0000|ok|||" + base64(comDeclaracao) + resto);
    sat.EnviarDadosVenda("<CFe/>");
    EXPECT_EQ(sat.CFe().XMLOriginal(), comDeclaracao);
}

// Each answer here arrives after the device acted. Too few fields give "incompleta" with the count
// and the layout size: 12 for a sale or cancel, 27 for status. An unreadable answer gives
// "ilegível" with its reason.
TEST_F(Sessao, RespostaIncompletaOuIlegivelDepoisDeOSATAgir) {
    sat.Inicializar();
    const std::string b64 =
        base64("<CFe><infCFe Id=\"CFe35241008723218000186599000040190000010000019\"/></CFe>");
    const std::string status12 =
        "{s}|10000|Resposta com Sucesso|||900004019|DHCP|10.0.0.5|00:11:22:33:44:55|"
        "255.255.255.0|10.0.0.1|8.8.8.8";
    auto venda = [&] { sat.EnviarDadosVenda("<CFe/>"); };
    auto cancelamento = [&] {
        sat.CancelarUltimaVenda("CFe35241008723218000186599000040190000010000019", "<CFeCanc/>");
    };
    auto status = [&] { sat.ConsultarStatusOperacional(); };
    struct Caso {
        const char* nome;
        std::function<void()> comando;
        std::string resposta;
        std::string erro; // "{s}": the session sent
    };
    const std::string incompleta = "Resposta do SAT incompleta na sessão {s}: retorno ";
    const std::string ilegivel = "Resposta do SAT ilegível na sessão {s}: ";
    const std::vector<Caso> casos = {
        {"6000 com 3 campos", venda, "{s}|06000|0000",
         incompleta + "6000 com 3 campos, o leiaute tem 12"},
        {"6000 com 6 campos", venda, "{s}|06000|0000|Emitido com sucesso||",
         incompleta + "6000 com 6 campos, o leiaute tem 12"},
        {"6000 com 11 campos", venda,
         "{s}|06000|0000|Emitido com sucesso|||" + b64 +
             "|20241031120000|CFe35241008723218000186599000040190000010000019|10.00|",
         incompleta + "6000 com 11 campos, o leiaute tem 12"},
        {"7000 curta", cancelamento, "{s}|07000|0000|Cupom cancelado||",
         incompleta + "7000 com 6 campos, o leiaute tem 12"},
        {"status com 12 campos", status, status12,
         incompleta + "10000 com 12 campos, o leiaute tem 27"},
        {"sem separador", venda, "\x01\x02@@SAT#\x7f", ilegivel + "sem separador de campos"},
        {"letras na sessão", venda, "12a4|06000|0000|Emitido com sucesso|||" + b64 + "|x|x|x|x|x",
         ilegivel + "número de sessão inválido"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        falso.responder(c.resposta);
        linhas.clear();
        std::string erro = "(sem erro)";
        try {
            c.comando();
        } catch (const EOrvSATRespostaInvalida& e) {
            erro = e.what();
        } catch (const std::exception& e) {
            erro = std::string("outro erro: ") + e.what();
        }
        const std::string s = std::to_string(sat.numeroSessao());
        EXPECT_EQ(erro, substituirTudo(c.erro, "{s}", s));
        const std::string bruto = substituirTudo(c.resposta, "{s}", s);
        EXPECT_EQ(sat.RespostaComando(), bruto);
        EXPECT_EQ(sat.Resposta().RetornoStr(), bruto);
        EXPECT_TRUE(logou("NumeroSessao: " + s + " - Resposta:" + bruto));
        EXPECT_TRUE(logou("   " + erro));
        EXPECT_FALSE(sat.AguardandoResposta());
        // An empty answer counts as readable, so this ConsultarSAT only proves the component is
        // free.
        falso.responder("");
        EXPECT_EQ(mensagemDe([&] { sat.ConsultarSAT(); }), "(sem erro)")
            << "the component is free again";
    }

    // Sessions padded with zeros, and a complete answer, read as ever.
    falso.responder("{s}|06000|0000|Emitido com sucesso|||" + b64 +
                    "|20241031120000|CFe|10.00||QR");
    // Fixing the session at 42 lets "000042" be compared. It reads as 42, so no mismatch line is
    // logged.
    sat.OnGetNumeroSessao = [](int& n) { n = 42; };
    EXPECT_EQ(mensagemDe(venda), "(sem erro)");
    falso.responder("000042|08000|0000|ok|0||");
    EXPECT_EQ(mensagemDe([&] { sat.ConsultarSAT(); }), "(sem erro)");
    EXPECT_EQ(sat.Resposta().numeroSessao(), 42);
    EXPECT_FALSE(logou("   ERRO: Sessao retornada pelo SAT [42], diferente da enviada [42]."));
}

// Only the second answer, with SEFAZ code 123, raises the event, and its message arrives trimmed.
// The first, with code 0 and an empty message, raises none.
TEST_F(Sessao, MensagemSEFAZ) {
    sat.Inicializar();
    std::vector<std::pair<int, std::string>> vistas;
    sat.OnMensagemSEFAZ = [&](int cod, const std::string& msg) { vistas.emplace_back(cod, msg); };
    falso.responder("{s}|08000|0000|ok|0||");
    sat.ConsultarSAT();
    falso.responder("{s}|06010|1999|Rejeitado|123| Aviso |x");
    sat.ConsultarSAT();
    ASSERT_EQ(vistas.size(), 1u);
    EXPECT_EQ(vistas[0], std::make_pair(123, std::string("Aviso")));
}

// Busy switches on and off once per command, 100 changes for 50 commands. Over 40 distinct numbers
// among 50 allows a few repeats. Two components initialized back to back must not give the same
// three numbers.
TEST_F(Sessao, NumerosDeSessaoNaFaixaEGeradoresIndependentes) {
    sat.Inicializar();
    int mudancas = 0;
    sat.OnAguardandoRespostaChange = [&] { ++mudancas; };
    std::set<int> vistos;
    for (int i = 0; i < 50; ++i) {
        sat.ConsultarSAT();
        EXPECT_GE(sat.numeroSessao(), 0);
        EXPECT_LE(sat.numeroSessao(), 999998);
        vistos.insert(sat.numeroSessao());
    }
    EXPECT_EQ(mudancas, 100);  // on and off once per command
    EXPECT_GT(vistos.size(), 40u);
    // Two components started together do not share a sequence.
    TOrvSAT outro;
    outro.setModelo(TOrvSATModelo::satDinamico_cdecl);
    outro.setNomeDLL(SATFALSO_GRAVA);
    outro.Inicializar();
    TOrvSAT terceiro;
    terceiro.setModelo(TOrvSATModelo::satDinamico_cdecl);
    terceiro.setNomeDLL(SATFALSO_GRAVA);
    terceiro.Inicializar();
    std::vector<int> a, b;
    for (int i = 0; i < 3; ++i) {
        outro.ConsultarSAT();
        terceiro.ConsultarSAT();
        a.push_back(outro.numeroSessao());
        b.push_back(terceiro.numeroSessao());
    }
    EXPECT_NE(a, b);
}

// Without an argument, ConfigurarInterfaceDeRede sends XML built from Rede(). With XML, it reads
// it into Rede() and changes only the elements present. ExtrairLogs decodes the Base64 in field 5
// of a 15000 answer.
TEST_F(Sessao, RedeLogsEPaginaInvalida) {
    sat.Inicializar();
    sat.Rede().tipoLan = TTipoLan::lanIPFIX;
    sat.Rede().lanIP = "10.1.1.9";
    sat.ConfigurarInterfaceDeRede();
    EXPECT_NE(falso.ultimaChamada().find("<tipoLan>IPFIX</tipoLan><lanIP>10.1.1.9</lanIP>"), std::string::npos);
    sat.ConfigurarInterfaceDeRede("<config><tipoInter>ETHE</tipoInter><tipoLan>DHCP</tipoLan></config>");
    EXPECT_EQ(sat.Rede().tipoLan, TTipoLan::lanDHCP);
    EXPECT_EQ(sat.Rede().lanIP, "10.1.1.9");  // absent elements stay

    falso.responder("{s}|15000|Transferencia completa|||TElOSEEgMQpMSU5IQSAy");
    sat.ExtrairLogs();
    EXPECT_EQ(sat.LogExtraido(), "LINHA 1\nLINHA 2");

    // A code page the platform cannot convert fails the command without leaving it busy.
    falso.responder("{s}|08000|0000|Opera\xc3\xa7\xc3\xa3o|0||");
    // Code page 12345 cannot be converted, so the command fails but busy is still cleared. Page 0
    // works again afterwards.
    sat.Config().PaginaDeCodigo = 12345;
    EXPECT_NE(mensagemDe([&] { sat.ConsultarSAT(); }), "(sem erro)");
    EXPECT_FALSE(sat.AguardandoResposta());
    sat.Config().PaginaDeCodigo = 0;
    EXPECT_EQ(mensagemDe([&] { sat.ConsultarSAT(); }), "(sem erro)");
}

// A device busy with another program's command did nothing with this one: the same session goes
// again after a pause until the device serves it, and only for a bounded time.
TEST_F(Sessao, OcupadoRepeteAMesmaSessaoAteSerAtendidoOuEsgotarAEspera) {
    sat.Inicializar();
    // With 2000 ms allowed, the retries that follow the hook finish well within the wait.
    sat.EsperaOcupadoMs = 2000;
    falso.responder("{s}|08098|0000|SAT em processamento|0||");
    int repeticoes = 0;
    // The answer switches after the second busy line, so the third sending gets 8000 and exactly
    // two repeats are seen.
    aoLogar = [&](const std::string& linha) {
        if (linha.rfind("   SAT em processamento", 0) == 0 && ++repeticoes == 2)
            falso.responder("{s}|08000|0000|SAT em operacao|0||");
    };
    sat.ConsultarSAT();
    const int s = sat.numeroSessao();
    EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 8000);
    EXPECT_EQ(sat.Resposta().numeroSessao(), s);
    EXPECT_EQ(repeticoes, 2);
    EXPECT_TRUE(logou("   SAT em processamento (outro programa usa o SAT): sessão " +
                      std::to_string(s) + " enviada de novo em 100 ms"));

    aoLogar = nullptr;
    // Always busy: after at least 300 ms the component stops and keeps the last 8098 answer.
    sat.EsperaOcupadoMs = 300;
    falso.responder("{s}|08098|0000|SAT em processamento|0||");
    const auto inicio = std::chrono::steady_clock::now();
    sat.ConsultarSAT();
    EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 8098);
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(300));
    EXPECT_FALSE(sat.AguardandoResposta());
}
