// Activation against a test database: what a working POS gives, and each way it can fail.

#include "Shell.h"

#include "sat/OrvSAT.h"
#include "workers/ThTest.h"

#include <filesystem>
#include <functional>

using namespace orv;
using namespace orv::teste;

namespace {

// Each test gets a fresh database seeded for emitter 3, a folder with ZVCFGCFI.INI and Orvane.ini,
// scripted dialogs and the fake pipelines; the shell itself exists only after criar().
class Ativacao : public ShellTeste {};

// One way to break activation: preparar spoils a single setting after the loop has restored them
// all, mensagem must appear among every box shown (dialogs and log), and tocaBanco says whether
// the database line should appear.
struct CasoFalha {
    const char* nome;
    std::function<void(TBancoTeste&, TPastaTemp&, TAplicacao&)> preparar;
    std::string mensagem;  // the message box shown
    bool tocaBanco = true; // false: stopped before any database access
};

// The box for a blank, zero or non-numeric emitter; those three cases stop before the database is
// opened.
const std::string kSemEmissor = "Ainda não foi definido o número de identificação do emissor!\r\r"
                                "Acesse o painel de configurações do Orvane para informa-lo.";

// Removes one settings row by its code, e.g. "NLJ" deletes the row named 'CFINLJCFG'; the next
// case's semearConfiguracoes puts it back.
void semLinha(TBancoTeste& b, const char* codigo) {
    b.executar(std::string("DELETE FROM ZVCFGCFI WHERE CFICMPCFG = 'CFI") + codigo + "CFG'");
}

} // namespace

TEST_F(Ativacao, WorkingSettingsSwitchProcessingOn) {
    // Of these four rows only the CE 41 and the CC 42 are emitter 3's and dated today, so the
    // counters below expect one emitted, one cancelled and 42 as the last document; the emitter-4
    // row and yesterday's CE must be ignored.
    banco.executar("INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFINCFNFC, CFIDATNFC, "
                   "CFIDTCNFC) VALUES ('SAT', 3, 'CE', 41, CURRENT_DATE, NULL), "
                   "('SAT', 3, 'CC', 42, CURRENT_DATE, CURRENT_DATE), "
                   "('SAT', 4, 'CE', 99, CURRENT_DATE, NULL), ('SAT', 3, 'CE', 98, "
                   "CURRENT_DATE - 1, NULL)");
    auto& a = criar();
    std::vector<bool> estados;
    // Records every estadoMudou signal, so the test can check one true on activation and one false
    // on deactivation, with no repeats.
    QObject::connect(&a, &TAplicacao::estadoMudou, [&](bool v) { estados.push_back(v); });

    // ASSERT rather than EXPECT: every check below reads state that only an active shell has.
    ASSERT_TRUE(a.ativar());
    EXPECT_TRUE(a.ativo());
    EXPECT_TRUE(a.timerAtivo());
    EXPECT_EQ(a.textoStatus(), "Orvane ativo ");
    EXPECT_EQ(a.textoBotao(), "Desativar");
    EXPECT_EQ(estados, std::vector<bool>{true});
    EXPECT_TRUE(caixas().empty());
    for (const char* linha : {"Banco de dados definido com sucesso.", "Ambiente OffLine",
                              "SATCFe - ativado", "Modelo: Epson - Série: 900004019"})
        EXPECT_TRUE(tela.tem(linha)) << linha;
    EXPECT_EQ(tela.cor("Orvane Ativado."), clBlue);

    const auto& cfg = a.estado().config;
    EXPECT_EQ(cfg.CLIENTE, "MERCADO BOA VISTA LTDA");
    EXPECT_EQ(cfg.CFINSSCTR, kSerieSAT);
    EXPECT_EQ(cfg.CFISEQCTR, "7");
    EXPECT_EQ(cfg.CFIVEXCTR_WIN, "130");
    EXPECT_EQ(cfg.CFIURECTR, "N"); // defaults for the optional rows
    EXPECT_EQ(cfg.CFIDCPCTR, "2");
    EXPECT_EQ(cfg.CFIUBFCTR, "S");
    EXPECT_EQ(a.estado().serieVD, "4711");
    EXPECT_EQ(a.estado().nomeFantasia, "BOA VISTA");
    // Today's coupons of this emitter only.
    EXPECT_EQ(a.estado().contadores.emitidos, 1);
    EXPECT_EQ(a.estado().contadores.cancelados, 1);
    EXPECT_EQ(a.estado().contadores.ultimoDocumento, 42);

    // The SAT component asks the shell for its codes.
    EXPECT_EQ(a.sat().codigoDeAtivacao(), "12345678");
    EXPECT_EQ(a.sat().signAC(), "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");

    // The test responder runs while active; the settings page stays closed.
    ASSERT_NE(a.trabalhadorTeste(), nullptr);
    // While processing is on, the settings page refuses to open.
    EXPECT_FALSE(a.abrirConfiguracoes());

    // The button deactivates after asking.
    a.acaoAtivarDesativar();
    EXPECT_EQ(dialogos.perguntas,
              std::vector<std::string>{"Deseja realmente inativar o processamento ?"});
    EXPECT_FALSE(a.ativo());
    EXPECT_FALSE(a.timerAtivo());
    EXPECT_EQ(a.trabalhadorTeste(), nullptr);
    EXPECT_EQ(a.textoStatus(), "Orvane inativo ");
    EXPECT_TRUE(tela.tem("Inativando Orvane..."));
    EXPECT_TRUE(tela.tem("Banco de dados desconectado."));
    EXPECT_EQ(tela.cor("Orvane Desativado."), clRed);
    EXPECT_TRUE(a.estado().lSAT_MsgErro); // the red line starts the blinking
    EXPECT_EQ(estados, (std::vector<bool>{true, false}));
}

// The cases run in order on one shell, and each failure must leave it inactive with no timer and
// no test responder.
TEST_F(Ativacao, EachFailureLeavesProcessingOffAndTheShellUsable) {
    const std::vector<CasoFalha> casos = {
        {"emissor vazio", [](auto&, auto&, auto& a) { a.estado().emissor = " "; }, kSemEmissor,
         false},
        {"emissor 0", [](auto&, auto&, auto& a) { a.estado().emissor = "0"; }, kSemEmissor, false},
        {"emissor não numérico", [](auto&, auto&, auto& a) { a.estado().emissor = "3x"; },
         kSemEmissor, false},
        {"sem ZVCFGCFI.INI",
         [](auto&, TPastaTemp& p, auto&) { std::filesystem::remove(p.caminho() + "ZVCFGCFI.INI"); },
         "Não foi possível encontrar o arquivo ZVCFGCFI.INI!", false},
        {"sem ZVEDFCFI", [](TBancoTeste& b, auto&, auto&) { b.executar("DELETE FROM ZVEDFCFI"); },
         "Não foram encontradas configurações para SATCFe!"},
        {"ZVEDFCFI de outro emissor",
         [](TBancoTeste& b, auto&, auto&) { b.executar("UPDATE ZVEDFCFI SET CFICODEDF = 4"); },
         "Não foram encontradas configurações para SATCFe!"},
        {"NLJ", [](TBancoTeste& b, auto&, auto&) { semLinha(b, "NLJ"); },
         "Não foi possivel ler o número da unidade de negócios!"},
        {"RIF", [](TBancoTeste& b, auto&, auto&) { semLinha(b, "RIF"); },
         "Não foi possivel ler o regime tributário!"},
        {"SER", [](TBancoTeste& b, auto&, auto&) { semLinha(b, "SER"); },
         "Não foi possivel ler o número de série da empresa!"},
        {"VER", [](TBancoTeste& b, auto&, auto&) { semLinha(b, "VER"); },
         "Não foi possível ler o número da versão do VD!"},
        {"RLS", [](TBancoTeste& b, auto&, auto&) { semLinha(b, "RLS"); },
         "Não foi possível ler o número da versão do VD!"},
        {"VEX", [](TBancoTeste& b, auto&, auto&) { semLinha(b, "VEX"); },
         "Não foi possível ler o número do executável do VD !"},
        {"NOM", [](TBancoTeste& b, auto&, auto&) { semLinha(b, "NOM"); },
         "Não foi possível ler o nome da empresa!"},
        {"Master",
         [](TBancoTeste& b, auto&, auto&) {
             b.executar("UPDATE ZVCFGCFI SET CFIVALCFG = 'M' WHERE CFICMPCFG = 'CFICNXCFG'");
         },
         "Recurso não disponível para sistema Master!"},
        {"sem CNPJ",
         [](TBancoTeste& b, auto&, auto&) { b.executar("UPDATE ZVEDFCFI SET CFICNCEDF = '  '"); },
         "CNPJ do contribuinte não informado!"},
        {"sem IE",
         [](TBancoTeste& b, auto&, auto&) { b.executar("UPDATE ZVEDFCFI SET CFIIECEDF = ''"); },
         "Inscrição estadual do contribuinte não informada!"},
        {"VD 3.12 release 97",
         [](TBancoTeste& b, auto&, auto&) {
             b.executar("UPDATE ZVCFGCFI SET CFIVALCFG = '97' WHERE CFICMPCFG = 'CFIRLSCFG'");
         },
         "A versão atual do VENDARA não é compatível com a versão do Orvane!\r\n\r\nAtualize o "
         "VENDARA para a versão 3.12.168 ou superior."},
    };
    // Built once on purpose: a failed activation must not leave state that breaks the next
    // attempt, which the final ativar() checks.
    auto& a = criar();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Settings file, rows and emitter are restored first, so each case breaks exactly one
        // thing on an otherwise working setup.
        escreverIniVD(pasta, banco.nome());
        semearConfiguracoes(banco, 3);
        // The first three cases overwrite the emitter in memory, so it is reset for every case.
        a.estado().emissor = "3";
        // Both message lists and the log are cleared, so a box or line left by an earlier case
        // cannot satisfy this one.
        dialogos.mensagens.clear();
        tela.mensagens.clear();
        tela.registro.clear();
        c.preparar(banco, pasta, a);

        EXPECT_FALSE(a.ativar());
        EXPECT_FALSE(a.ativo());
        EXPECT_FALSE(a.timerAtivo());
        EXPECT_EQ(a.trabalhadorTeste(), nullptr);
        EXPECT_EQ(a.textoStatus(), "Orvane inativo ");
        const auto v = caixas();
        // The message may come from either source and need not be the only box; on failure the
        // first box shown, or "(nenhuma)", is printed.
        EXPECT_NE(std::find(v.begin(), v.end(), c.mensagem), v.end())
            << (v.empty() ? std::string("(nenhuma)") : v.front());
        // Tells apart failures found before the database is opened (tocaBanco false) from those
        // found after connecting.
        EXPECT_EQ(tela.tem("Banco de dados definido com sucesso."), c.tocaBanco);
        EXPECT_FALSE(tela.tem("Orvane Ativado."));
    }
    // Still usable: with the settings mended the next activation works.
    escreverIniVD(pasta, banco.nome());
    semearConfiguracoes(banco, 3);
    a.estado().emissor = "3";
    EXPECT_TRUE(a.ativar());
}

TEST_F(Ativacao, VersionTextsCompareAsText) {
    // 3.9 release 1 reads "3.9.001", greater than "3.12.168" character by character.
    banco.executar("UPDATE ZVCFGCFI SET CFIVALCFG = '3.9' WHERE CFICMPCFG = 'CFIVERCFG';"
                   "UPDATE ZVCFGCFI SET CFIVALCFG = '1' WHERE CFICMPCFG = 'CFIRLSCFG';"
                   "UPDATE ZVCFGCFI SET CFIVALCFG = 'S' WHERE CFICMPCFG = 'CFICNXCFG'");
    auto& a = criar();
    EXPECT_TRUE(a.ativar());
    // With CFICNXCFG set to 'S' the log reports an online environment, where the default seed
    // gives "Ambiente OffLine" and 'M' is refused as Master.
    EXPECT_TRUE(tela.tem("Ambiente OnLine"));
}

TEST_F(Ativacao, StartActiveOnlyOnTheFirstShowing) {
    // IniciarAtivo=1 makes the first showing of the window switch processing on by itself.
    pasta.escrever("Orvane.ini", "[Geral]\r\nNumeroDoEmissor=3\r\nIniciarAtivo=1\r\n");
    auto& a = criar();
    // aoExibir returns true only on the showing that activated.
    EXPECT_TRUE(a.aoExibir());
    EXPECT_TRUE(a.ativo());
    // The window comes back from a dialog: nothing toggles.
    EXPECT_FALSE(a.aoExibir());
    EXPECT_TRUE(a.ativo());
    // No question was asked, so the second showing did not try to deactivate.
    EXPECT_TRUE(dialogos.perguntas.empty());
}

TEST_F(Ativacao, AnotherInstanceHoldingTheEmitterRefusesActivation) {
    auto& a = criar();
    // The default operations are changed only in how the emitter is locked and released, then
    // handed to the shell already built.
    auto ops = falsos.ops();
    bool liberou = false;
    // Refuses the lock and fills cError; ativar must stop there and log that text in red.
    ops.travarEmissor = [](TOrvane_DataModule&, int emissor, std::string& cError) {
        EXPECT_EQ(emissor, 3);
        cError = "Outra instância do Orvane já processa o emissor 3.";
        return false;
    };
    ops.liberarEmissor = [&] { liberou = true; };
    a.setOperacoes(ops);
    EXPECT_FALSE(a.ativar());
    EXPECT_FALSE(a.ativo());
    EXPECT_EQ(tela.cor("Outra instância do Orvane já processa o emissor 3."), clRed);
    // The lock was never taken, so a failed activation must not release it.
    EXPECT_FALSE(liberou);
}
