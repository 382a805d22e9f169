// End to end against the SAT emulator: a status, a sale of an entry document written by the
// CF-e writer and its cancellation, through the component and through orvane-tool.

#include "sat/OrvSAT.h"
#include "support/Texto.h"

#include "VendaSimples.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

using namespace orv;
namespace fs = std::filesystem;

namespace {

const std::string kCnpjSh = "16716114000172";
const std::string kCnpjEmit = "08723218000186";
const std::string kIE = "149626224113";
const std::string kSignAC = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";
const std::string kAtivacao = "12345678";

std::string lerArquivo(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A key is accepted only when it has 44 characters and apenasDigitos leaves it unchanged.
bool chaveValida(const std::string& k) { return k.size() == 44 && apenasDigitos(k) == k; }

class E2E : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable
        // array and not a string literal.
        char modelo[] = "/tmp/orv-sat-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(modelo), nullptr);
        pasta = modelo;
        std::ofstream(pasta / "satemu.ini") << "[dispositivo]\npasta_estado=" << (pasta / "estado").string()
                                             << "\npasta_esquemas=" << SATEMU_ESQUEMAS << "\n";
        // The final argument 1 overwrites any SATEMU_INI value left by a previous test, so this
        // process points at this test's own file.
        setenv("SATEMU_INI", (pasta / "satemu.ini").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(pasta); }

    // A new device in its own state folder, playing a real device's variant (keys of
    // [dispositivo]) and the faults asked (keys of [falhas]).
    void dispositivo(const std::string& nome, const std::string& variante,
                     const std::string& falhas = "") {
        // The shared satemu.ini is rewritten with a new state folder and the requested variant and
        // fault keys. Each case calls this before building its TOrvSAT, so it starts with a fresh
        // device state.
        std::ofstream(pasta / "satemu.ini")
            << "[dispositivo]\npasta_estado=" << (pasta / nome).string()
            << "\npasta_esquemas=" << SATEMU_ESQUEMAS << "\n"
            << variante << "\n[falhas]\n"
            << falhas << "\n";
    }

    // The component as the emission pipeline sets it up.
    void configurar(TOrvSAT& sat) {
        sat.setModelo(TOrvSATModelo::satDinamico_cdecl);
        sat.setNomeDLL(SATEMU_LIB);
        sat.OnGetcodigoDeAtivacao = [](std::string& c) { c = kAtivacao; };
        sat.OnGetsignAC = [](std::string& c) { c = kSignAC; };
        sat.Config().ide_CNPJ = kCnpjSh;
        sat.Config().emit_CNPJ = kCnpjEmit;
        sat.Config().emit_IE = kIE;
        sat.Config().emit_cRegTribISSQN = TRegTribISSQN::RTISSNenhum;
        sat.Config().emit_indRatISSQN = TindRatISSQN::irNao;
        sat.Config().infCFe_versaoDadosEnt = 0;  // asked of the device
        sat.Config().setEhUTF8(true);
        auto& a = sat.ConfigArquivos();
        a.SalvarCFe = a.SalvarCFeCanc = a.SalvarEnvio = true;
        a.setPastaCFeVenda((pasta / "Enviados").string());
        a.setPastaCFeCancelamento((pasta / "Cancelados").string());
        a.setPastaEnvio((pasta / "LOGs").string());
        fs::create_directories(pasta / "LOGs");
        sat.ArqLOG = (pasta / "LOGs" / "satcfe.log").string();
    }

    // The sale indented, as the pipeline writes it.
    void preencherVenda(TOrvSAT& sat) {
        preencherVendaSimples(sat);
        sat.CFe().IdentarXML = true;
    }

    fs::path pasta;
};

struct Saida {
    int status = -1;
    std::vector<std::string> linhas;
};

Saida rodar(const std::string& argumentos) {
    Saida s;
    // The tool's path is wrapped in single quotes and stderr is discarded, so only stdout reaches
    // the collected lines.
    std::string cmd = std::string("'") + ORVANE_TOOL + "' " + argumentos + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return s;
    std::string texto;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        texto.append(buf, n);
    // If popen fails, or the child does not exit normally, status stays -1. Otherwise it holds the
    // exit code.
    int st = pclose(p);
    s.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::istringstream in(texto);
    // getline drops each newline, and the output is kept in lines so tests can index the tool's
    // fixed output order.
    for (std::string l; std::getline(in, l);)
        s.linhas.push_back(l);
    return s;
}

} // namespace

TEST_F(E2E, StatusVendaECancelamentoPeloComponente) {
    TOrvSAT sat;
    configurar(sat);
    sat.Inicializar();
    // configurar set the version to 0, and Inicializar filled it in from the device's status
    // answer.
    EXPECT_DOUBLE_EQ(sat.Config().infCFe_versaoDadosEnt, 0.08);
    EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 10000);
    EXPECT_EQ(sat.Status().NSERIE, "900004019");
    EXPECT_EQ(sat.Status().ESTADO_OPERACAO, TOrvSATEstadoOperacao::opDESBLOQUEADO);

    preencherVenda(sat);
    sat.EnviarDadosVenda();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno(), 6000) << sat.RespostaComando();
    const std::string chave = sat.CFe().infCFe.ID;
    ASSERT_TRUE(chaveValida(chave)) << chave;
    EXPECT_EQ(sat.CFe().ide.nCFe, 1);
    EXPECT_EQ(sat.CFe().Total.vCFe, Currency(10));
    fs::path cupom = pasta / "Enviados" / ("AD" + chave + ".xml");
    ASSERT_TRUE(fs::exists(cupom));
    EXPECT_EQ(lerArquivo(cupom), sat.CFe().XMLOriginal());
    EXPECT_NE(sat.CFe().XMLOriginal().find("<nserieSAT>900004019</nserieSAT>"), std::string::npos);
    // Each bool adds 0 or 1, so this counts request logs named "AD…-env.xml". The sale should have
    // written exactly one.
    int pedidos = 0;
    for (const auto& e : fs::directory_iterator(pasta / "LOGs"))
        pedidos += comecaCom(e.path().filename().string(), "AD") && terminaCom(e.path().string(), "-env.xml");
    EXPECT_EQ(pedidos, 1);

    sat.CancelarUltimaVenda();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno(), 7000) << sat.RespostaComando();
    const std::string chaveCanc = sat.CFeCanc().infCFe.ID;
    ASSERT_TRUE(chaveValida(chaveCanc)) << chaveCanc;
    EXPECT_NE(chaveCanc, chave);
    EXPECT_EQ(sat.CFeCanc().infCFe.chCanc, "CFe" + chave);
    EXPECT_TRUE(fs::exists(pasta / "LOGs" / ("ADC" + chave + "-env.xml")));
    fs::path cancelamento = pasta / "Cancelados" / ("ADC" + chaveCanc + ".xml");
    ASSERT_TRUE(fs::exists(cancelamento));
    EXPECT_EQ(lerArquivo(cancelamento), sat.CFeCanc().XMLOriginal());

    // The session query answers with the cancellation again and decodes it.
    const int sessaoCanc = sat.numeroSessao();
    // The session used is the cancellation's own number, so the answer is checked for the same
    // return code and the same session.
    sat.ConsultarNumeroSessao(sessaoCanc);
    EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 7000);
    EXPECT_EQ(sat.Resposta().numeroSessao(), sessaoCanc);

    sat.DesInicializar();
    std::string log = lerArquivo(pasta / "LOGs" / "satcfe.log");
    EXPECT_NE(log.find("OrvSAT.Inicializado\r\n"), std::string::npos);
    EXPECT_NE(log.find("  Gravando XML Venda recebido: " + cupom.string()), std::string::npos);
    EXPECT_NE(log.find("   Sessao [" + std::to_string(sessaoCanc) + "] recuperada com sucesso"),
              std::string::npos);
    EXPECT_NE(log.find("OrvSAT.DesInicializado\r\n"), std::string::npos);
}

TEST_F(E2E, StatusVendaECancelamentoPeloOrvaneTool) {
    const std::string comum = std::string("sat --biblioteca '") + SATEMU_LIB + "' --ativacao " + kAtivacao +
                              " --pagina-codigo 65001 --pasta '" + pasta.string() + "' ";
    Saida st = rodar(comum + "status");
    ASSERT_EQ(st.status, 0);
    ASSERT_EQ(st.linhas.size(), 3u);
    auto resposta = nlohmann::json::parse(st.linhas[1]);
    EXPECT_EQ(resposta["codigoDeRetorno"], 10000);
    auto status = nlohmann::json::parse(st.linhas[2]);
    EXPECT_EQ(status["NSERIE"], "900004019");
    EXPECT_EQ(status["ESTADO_OPERACAO"], "DESBLOQUEADO");

    // The entry document comes from the CF-e writer, through a component never initialised.
    fs::path entrada = pasta / "entrada.xml";
    {
        TOrvSAT sat;
        configurar(sat);
        // This component is never initialised, so no device fills in the version; it is set by
        // hand before GerarXML.
        sat.Config().infCFe_versaoDadosEnt = 0.08;
        preencherVenda(sat);
        std::ofstream(entrada, std::ios::binary) << sat.CFe().GerarXML(true);
    }
    Saida venda = rodar(comum + "venda '" + entrada.string() + "'");
    ASSERT_EQ(venda.status, 0) << (venda.linhas.empty() ? "" : venda.linhas[0]);
    // A sale prints four lines: the answer JSON at index 1, the request file at 2 and the coupon
    // path at 3.
    ASSERT_EQ(venda.linhas.size(), 4u);
    auto rv = nlohmann::json::parse(venda.linhas[1]);
    EXPECT_EQ(rv["codigoDeRetorno"], 6000);
    EXPECT_TRUE(terminaCom(venda.linhas[2], "-env.xml"));
    fs::path cupom = venda.linhas[3];
    std::string nome = cupom.filename().string();
    ASSERT_TRUE(comecaCom(nome, "AD") && terminaCom(nome, ".xml")) << nome;
    // A file name is "AD" plus 44 digits plus ".xml", which is 50 characters. substr(2, 50 - 6)
    // takes the 44-digit key.
    const std::string chave = nome.substr(2, nome.size() - 6);
    EXPECT_TRUE(chaveValida(chave)) << nome;
    // The coupon is written directly into the folder given by --pasta, with no subfolders.
    EXPECT_EQ(cupom.parent_path(), pasta);
    EXPECT_TRUE(fs::exists(cupom));

    // The session to query comes from the numeroSessao field of the sale's JSON answer.
    Saida sessao = rodar(comum + "sessao " + std::to_string(rv["numeroSessao"].get<int>()));
    EXPECT_EQ(sessao.status, 0);

    Saida canc = rodar(comum + "cancelar '" + cupom.string() + "'");
    ASSERT_EQ(canc.status, 0) << (canc.linhas.empty() ? "" : canc.linhas[0]);
    ASSERT_EQ(canc.linhas.size(), 4u);
    EXPECT_EQ(nlohmann::json::parse(canc.linhas[1])["codigoDeRetorno"], 7000);
    // The cancellation request file is named from the sale's key, not from the cancellation's key.
    EXPECT_EQ(canc.linhas[2], (pasta / ("ADC" + chave + "-env.xml")).string());
    EXPECT_TRUE(fs::exists(canc.linhas[3]));

    // Cancelling again: the device refuses, the tool says so by its exit status.
    Saida deNovo = rodar(comum + "cancelar '" + cupom.string() + "'");
    // The two exit codes are told apart here: 2 when the device refuses, and 1 when the library
    // cannot be loaded.
    EXPECT_EQ(deNovo.status, 2);
    Saida semBiblioteca = rodar("sat --biblioteca /nao/existe.so consultar");
    EXPECT_EQ(semBiblioteca.status, 1);
}

TEST_F(E2E, VariantesDeDispositivosReaisPeloComponente) {
    {
        SCOPED_TRACE("sessão com seis dígitos");
        dispositivo("seis", "sessao_seis_digitos=1");
        TOrvSAT sat;
        configurar(sat);
        // Session numbers come from this counter. Inicializar takes 42, which is echoed as
        // "000042", and the sale takes 43, which the query on the next lines reuses.
        int proxima = 42;
        sat.OnGetNumeroSessao = [&](int& n) { n = proxima++; };
        sat.Inicializar();
        EXPECT_EQ(sat.Resposta().RetornoLst()[0], "000042");
        EXPECT_EQ(sat.Resposta().RetornoLst()[27], "0")
            << "ESTADO_OPERACAO as the standard numbers it";
        EXPECT_EQ(sat.Status().ESTADO_OPERACAO, TOrvSATEstadoOperacao::opDESBLOQUEADO);
        preencherVenda(sat);
        sat.EnviarDadosVenda();
        ASSERT_EQ(sat.Resposta().codigoDeRetorno(), 6000) << sat.RespostaComando();
        EXPECT_EQ(sat.Resposta().numeroSessao(), 43);
        EXPECT_TRUE(chaveValida(sat.CFe().infCFe.ID));
        sat.ConsultarNumeroSessao(43);
        EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 6000);
        sat.DesInicializar();
        // The log must not contain the phrase "diferente da enviada" about the session, even
        // though the six-digit echo differs in text from the number sent.
        EXPECT_EQ(lerArquivo(pasta / "LOGs" / "satcfe.log").find("diferente da enviada"),
                  std::string::npos);
    }
    {
        SCOPED_TRACE("falhas em cinco campos");
        // The fault keys set a rejection code of 1408, and the variant answers failures with five
        // fields.
        dispositivo("cinco", "recusa_cinco_campos=1", "rejeitar_vendas=1\nrejeitar_codigo=1408");
        TOrvSAT sat;
        configurar(sat);
        sat.Inicializar();
        preencherVenda(sat);
        sat.EnviarDadosVenda();
        EXPECT_EQ(sat.Resposta().RetornoLst().size(), 5u);
        EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 6010);
        EXPECT_EQ(sat.Resposta().codigoDeErro(), 0);
        EXPECT_EQ(sat.Resposta().mensagemRetorno(),
                  "Rejeição: Valor total do CF-e-SAT maior que o somatório dos valores de Meio de "
                  "Pagamento empregados em seu pagamento.");
        // The sale is filled again before it is resent, and the test expects this second attempt
        // to be accepted.
        preencherVenda(sat);
        sat.EnviarDadosVenda();
        ASSERT_EQ(sat.Resposta().codigoDeRetorno(), 6000) << sat.RespostaComando();
        sat.CancelarUltimaVenda();
        ASSERT_EQ(sat.Resposta().codigoDeRetorno(), 7000) << sat.RespostaComando();
        // A second cancellation of the same sale is expected to be refused with 7007.
        sat.CancelarUltimaVenda();
        EXPECT_EQ(sat.Resposta().codigoDeRetorno(), 7007);
        EXPECT_EQ(sat.Resposta().mensagemRetorno(),
                  "Rejeição: Chave de acesso do CF-e-SAT já consta como cancelado.");
    }
    {
        SCOPED_TRACE("XML indentado");
        dispositivo("indentado", "xml_indentado=1");
        TOrvSAT sat;
        configurar(sat);
        sat.Inicializar();
        preencherVenda(sat);
        sat.EnviarDadosVenda();
        ASSERT_EQ(sat.Resposta().codigoDeRetorno(), 6000) << sat.RespostaComando();
        // Field 6 of the answer holds the signed document in Base64. Decoding it shows the
        // indentation the device variant adds.
        const std::string xml = decodificarBase64(sat.Resposta().RetornoLst()[6]);
        ASSERT_TRUE(comecaCom(xml, "<CFe>\n  <infCFe\n    versao=")) << xml.substr(0, 80);
        // Without a declaration of its own the document is kept with one in front.
        EXPECT_EQ(sat.CFe().XMLOriginal(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml);
        EXPECT_EQ(sat.CFe().ide.nCFe, 1);
        EXPECT_EQ(sat.CFe().Total.vCFe, Currency(10));
        const std::string chave = sat.CFe().infCFe.ID;
        ASSERT_TRUE(chaveValida(chave)) << chave;
        EXPECT_TRUE(fs::exists(pasta / "Enviados" / ("AD" + chave + ".xml")));

        sat.CancelarUltimaVenda();
        ASSERT_EQ(sat.Resposta().codigoDeRetorno(), 7000) << sat.RespostaComando();
        const std::string canc = decodificarBase64(sat.Resposta().RetornoLst()[6]);
        ASSERT_TRUE(comecaCom(canc, "<CFeCanc>\n  <infCFe\n")) << canc.substr(0, 80);
        EXPECT_EQ(sat.CFeCanc().infCFe.chCanc, "CFe" + chave);
        const std::string chaveCanc = sat.CFeCanc().infCFe.ID;
        ASSERT_TRUE(chaveValida(chaveCanc)) << chaveCanc;
        EXPECT_NE(chaveCanc, chave);
        EXPECT_TRUE(fs::exists(pasta / "Cancelados" / ("ADC" + chaveCanc + ".xml")));
        // No "ADC.xml" may exist, which shows the cancellation file was never named with an empty
        // key.
        EXPECT_FALSE(fs::exists(pasta / "Cancelados" / "ADC.xml"));
    }
}

TEST_F(E2E, VendaAutorizadaComRespostaEstragadaERecuperadaPelaSessao) {
    struct Caso {
        const char* falha;
        std::string erro;
    } casos[] = {
        {"resposta_cortada=1",
         "incompleta na sessão {s}: retorno 6000 com 3 campos, o leiaute tem 12"},
        {"lixo=1", "ilegível na sessão {s}: sem separador de campos"},
    };
    // The counter gives each case its own state folder, estado1 and estado2, so the device's
    // session history does not carry over from one case to the next.
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.falha);
        dispositivo("estado" + std::to_string(++n), "",
                    std::string("alvo=venda\nvezes=1\n") + c.falha);
        TOrvSAT sat;
        configurar(sat);
        sat.Inicializar(); // the status before the sale answers normally
        ASSERT_EQ(sat.Resposta().codigoDeRetorno(), 10000);
        preencherVenda(sat);
        std::string erro;
        try {
            sat.EnviarDadosVenda();
        } catch (const EOrvSATRespostaInvalida& e) {
            erro = e.what();
        }
        // The session number is read after the exception, and it must already be the sale's
        // number, because the error message quotes it in place of {s}.
        const int sessaoVenda = sat.numeroSessao();
        EXPECT_EQ(erro,
                  "Resposta do SAT " + substituirTudo(c.erro, "{s}", std::to_string(sessaoVenda)));
        // A damaged answer must not leave the component waiting for a reply, and the raw answer
        // must still be kept for inspection.
        EXPECT_FALSE(sat.AguardandoResposta());
        EXPECT_FALSE(sat.RespostaComando().empty());
        // The device did authorise: the session query brings the coupon back.
        sat.ConsultarNumeroSessao(sessaoVenda);
        ASSERT_EQ(sat.Resposta().codigoDeRetorno(), 6000) << sat.RespostaComando();
        EXPECT_TRUE(chaveValida(sat.CFe().infCFe.ID));
        EXPECT_TRUE(fs::exists(pasta / "Enviados" / ("AD" + sat.CFe().infCFe.ID + ".xml")));
    }
}

TEST_F(E2E, VariantesDeDispositivosReaisPeloOrvaneTool) {
    const std::string comum = std::string("sat --biblioteca '") + SATEMU_LIB + "' --ativacao " +
                              kAtivacao + " --pagina-codigo 65001 --pasta '" + pasta.string() +
                              "' ";
    fs::path entrada = pasta / "entrada.xml";
    {
        TOrvSAT sat;
        configurar(sat);
        sat.Config().infCFe_versaoDadosEnt = 0.08;
        preencherVenda(sat);
        std::ofstream(entrada, std::ios::binary) << sat.CFe().GerarXML(true);
    }
    struct Caso {
        const char* nome;
        const char* variante;
        const char* falhas;
        int saida, codigo;
    } casos[] = {
        {"sessão com seis dígitos", "sessao_seis_digitos=1", "", 0, 6000},
        {"XML indentado", "xml_indentado=1", "", 0, 6000},
        {"falha em cinco campos", "recusa_cinco_campos=1", "rejeitar_vendas=1", 2, 6010},
    };
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        dispositivo("estado" + std::to_string(++n), c.variante, c.falhas);
        Saida st = rodar(comum + "status");
        ASSERT_EQ(st.status, 0);
        ASSERT_EQ(st.linhas.size(), 3u);
        EXPECT_EQ(nlohmann::json::parse(st.linhas[2])["ESTADO_OPERACAO"], "DESBLOQUEADO");
        // The first line is the raw answer; split on '|', its last field is expected to be "0" for
        // every variant.
        EXPECT_EQ(dividir(st.linhas[0], '|').back(), "0");

        Saida venda = rodar(comum + "venda '" + entrada.string() + "'");
        EXPECT_EQ(venda.status, c.saida);
        ASSERT_GE(venda.linhas.size(), 2u);
        auto rv = nlohmann::json::parse(venda.linhas[1]);
        EXPECT_EQ(rv["codigoDeRetorno"], c.codigo);
        EXPECT_FALSE(rv["mensagemRetorno"].get<std::string>().empty());
        if (c.codigo == 6000) {
            ASSERT_EQ(venda.linhas.size(), 4u);
            EXPECT_TRUE(fs::exists(venda.linhas[3]));
            const std::string nome = fs::path(venda.linhas[3]).filename().string();
            EXPECT_TRUE(chaveValida(nome.substr(2, nome.size() - 6))) << nome;
            Saida canc = rodar(comum + "cancelar '" + venda.linhas[3] + "'");
            EXPECT_EQ(canc.status, 0);
            ASSERT_EQ(canc.linhas.size(), 4u);
            const std::string nomeCanc = fs::path(canc.linhas[3]).filename().string();
            EXPECT_TRUE(comecaCom(nomeCanc, "ADC") &&
                        chaveValida(nomeCanc.substr(3, nomeCanc.size() - 7)))
                << nomeCanc;
        }
    }
}
