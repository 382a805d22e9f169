// orvane-tool fila, run as a program against a database of its own on the throwaway server.

#include "BancoTeste.h"
#include "Ferramenta.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace orv;
using namespace orv::teste;

namespace {

// Every demo input (vendas/, cancelamento.ini, vendara.sql) is read from under the ORVANE_DEMO
// folder, so tests never depend on the working directory.
std::string demo(const std::string& nome) {
    return std::string(ORVANE_DEMO) + "/" + nome;
}

// An access key of the emulated SAT with the coupon number `n`.
std::string chave(int n) {
    // The coupon number is zero-padded to five digits between a fixed prefix and suffix, so
    // chave(40) ends in "00040" followed by "1234565". For numbers of up to five digits every key
    // is 32 + 5 + 7 = 44 characters long.
    std::string s = std::to_string(n);
    return "35261208723218000186599000040190" + std::string(5 - s.size(), '0') + s + "1234565";
}

// Each test gets a fresh TBancoTeste and TPastaTemp. SetUp writes into the folder the INI that
// names this test's database, so every tool run in the test reads and writes only that database.
class Fila : public ::testing::Test {
protected:
    void SetUp() override { escreverIniVD(pasta, banco.nome()); }

    // Runs "fila --pasta '<folder>' <args>" with the temp folder as working directory. An empty
    // pastaPrograma means the fixture's folder; other folders reach the missing-INI,
    // unknown-database and missing-folder errors. Arguments are pasted in verbatim, so callers
    // quote paths and apostrophes themselves.
    Saida rodar(const std::string& args, const std::string& pastaPrograma = {}) {
        return rodarFerramenta("fila --pasta '" +
                                   (pastaPrograma.empty() ? pasta.caminho() : pastaPrograma) +
                                   "' " + args,
                               pasta.caminho());
    }
    // Always emitter 1, shop 1 and series 900004019, the same series inserirEmitida writes. The
    // origin is passed as given, so tests can send "ped" and see PED stored.
    std::string vendaDemo(const std::string& arquivo, const std::string& origem, int operacao) {
        return "venda '" + demo("vendas/" + arquivo) + "' --emissor 1 --origem " + origem +
               " --operacao " + std::to_string(operacao) + " --loja 1 --serie 900004019";
    }
    // A row as the program leaves an issued coupon.
    void inserirEmitida(const std::string& origem, int operacao, int cupom,
                        const std::string& status = "CE", const std::string& xmlCancelamento = {}) {
        // Values are spliced into the SQL text, so origem and xmlCancelamento must hold no
        // apostrophe. cupom 0 leaves the key empty, which the "CE sem chave" case relies on.
        // Status CC gets cancellation coupon 99; every other status gets 0.
        banco.executar("INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFIORINFC, "
                       "CFIOPENFC, CFINLJNFC, "
                       "CFINSENFC, CFINCFNFC, CFICHVNFC, CFIVALNFC, CFIDATNFC, CFIVMFNFC, "
                       "CFINCCNFC, CFIXMCNFC) "
                       "VALUES ('SAT', 1, '" +
                       status + "', '" + origem + "', " + std::to_string(operacao) +
                       ", 1, '900004019', " + std::to_string(cupom) + ", '" +
                       (cupom ? chave(cupom) : "") + "', 12.5, CURRENT_DATE, '1.0.012', " +
                       (status == "CC" ? "99" : "0") + ", '" + xmlCancelamento + "')");
    }
    // A coupon file as the SAT component saves it.
    void plantar(const std::string& dia, const std::string& k, bool cancelamento = false,
                 const std::string& conteudo = {}) {
        // The layout is <folder>/SATCFe/<day>/Enviados for sales and Cancelados for cancellations,
        // with files named AD<key>.xml or ADC<key>.xml. An empty conteudo picks the default XML,
        // whose default cancellation always names chave(1) in chCanc.
        const fs::path p =
            fs::path(pasta.caminho()) / "SATCFe" / dia / (cancelamento ? "Cancelados" : "Enviados");
        // Creates the day folder and its parents on first use; later calls for the same day find
        // them in place.
        fs::create_directories(p);
        // Binary mode writes the content byte for byte, which the truncated-file case needs, since
        // no line-ending translation may alter it.
        std::ofstream(p / ((cancelamento ? "ADC" : "AD") + k + ".xml"), std::ios::binary)
            << (!conteudo.empty() ? conteudo
                : cancelamento
                    ? "<CFeCanc><infCFe Id=\"CFe" + k + "\" chCanc=\"CFe" + chave(1) +
                          "\"><ide/></infCFe></CFeCanc>"
                    : "<CFe><infCFe Id=\"CFe" + k + "\" versao=\"0.08\"><ide/></infCFe></CFe>");
    }

    // A sale row as the program leaves it: Vendara's INI of the sale, the coupon's key and XML.
    void inserirComVenda(int operacao, int cupom, const std::string& ini, const std::string& xml,
                         int loja = 1) {
        // A CE row of origin PED that also carries the sale's INI in CFICMDNFC and the coupon XML
        // in CFIXMLNFC. conciliar can therefore compare the two by content, not only by key and
        // number.
        banco.executar("INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFIORINFC, "
                       "CFIOPENFC, CFINLJNFC, CFINSENFC, CFINCFNFC, CFICHVNFC, CFIVALNFC, "
                       "CFIDATNFC, CFIVMFNFC, CFICMDNFC, CFIXMLNFC) VALUES ('SAT', 1, 'CE', "
                       "'PED', " +
                       std::to_string(operacao) + ", " + std::to_string(loja) + ", '900004019', " +
                       std::to_string(cupom) + ", '" + chave(cupom) +
                       "', 12.5, CURRENT_DATE, '1.0.012', '" + ini + "', '" + xml + "')");
    }

    // The per-test database that every tool run and every banco.executar/valor call uses.
    TBancoTeste banco;
    // The program folder and working directory of each run; plantar writes the SATCFe tree into
    // it.
    TPastaTemp pasta;
};

// What tells sales apart on a coupon and in Vendara's INI: items, buyer, additional information.
std::string iniDe(const std::string& produto, const std::string& preco, const std::string& info) {
    // Lines end in CR LF, and the price uses a decimal comma ("10,00"), while cupomDe uses a point
    // ("10.00"). The conciliar cases treat that pair as the same sale and only a different product
    // code or infCpl as another.
    return "[Itens]\r\nnProdItens=1\r\n001_Prod_cProd=" + produto +
           "\r\n001_Prod_qCom=1\r\n001_Prod_vUnCom=" + preco +
           "\r\n[Informacoes]\r\nInfAdic_infCpl=" + info + "\r\n";
}
// One det item with qCom 1.0000 and the given code, price and infCpl, under the key chave(n).
// Pairs with iniDe for the content comparisons in conciliar.
std::string cupomDe(int n, const std::string& produto, const std::string& preco,
                    const std::string& info) {
    return "<CFe><infCFe Id=\"CFe" + chave(n) +
           "\" versao=\"0.08\"><ide/><det nItem=\"1\"><prod><cProd>" + produto +
           "</cProd><qCom>1.0000</qCom><vUnCom>" + preco +
           "</vUnCom></prod></det><infAdic><infCpl>" + info + "</infCpl></infAdic></infCFe></CFe>";
}
// The Id is the cancellation's own key and chCanc is the cancelled sale's key; cancelamentoDe(57,
// 56) is coupon 57 cancelling coupon 56.
std::string cancelamentoDe(int n, int venda) {
    return "<CFeCanc><infCFe Id=\"CFe" + chave(n) + "\" chCanc=\"CFe" + chave(venda) +
           "\"><ide/></infCFe></CFeCanc>";
}

// Counts '\n' only. A one-line message ending in a newline gives 1, one without a final newline
// gives 0, and two lines give 2.
int linhas(const std::string& s) {
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

TEST_F(Fila, VendaEntraComoOVendaraAEscreveEListarAMostra) {
    // The origin goes in lower case; the message and the stored row show PED.
    const Saida s = rodar(vendaDemo("01-PED-1001.ini", "ped", 1001));
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find("venda PED-1001 enfileirada no registro"), std::string::npos) << s.out;

    // The INI text verbatim (accents, CR LF) and the columns the program's queue statement needs.
    EXPECT_EQ(banco.valor("SELECT CFICMDNFC FROM ZVNFCCFI"),
              lerArquivo(demo("vendas/01-PED-1001.ini")));
    // Reading the columns in order: type SAT, emitter 1, status EN, origin PED, operation 1001,
    // shop 1, series, version, coupon 0, cancellation coupon 0, and a date still NULL (the
    // trailing "true").
    EXPECT_EQ(banco.valor(
                  "SELECT CFITIPNFC || '|' || CFIECFNFC || '|' || CFIPRCNFC || '|' || CFIORINFC || "
                  "'|' || "
                  "CFIOPENFC || '|' || CFINLJNFC || '|' || CFINSENFC || '|' || CFIVMFNFC || '|' || "
                  "CFINCFNFC || '|' || CFINCCNFC || '|' || (CFIDATNFC IS NULL) FROM ZVNFCCFI"),
              "SAT|1|EN|PED|1001|1|900004019|1.0.012|0|0|true");

    const Saida l = rodar("listar");
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.out.find("PED-1001"), std::string::npos) << l.out;
    // The status shows as its own column in the text listing, hence the spaces around EN.
    EXPECT_NE(l.out.find(" EN "), std::string::npos) << l.out;
    // The status filter accepts "en" and matches EN; both filters must keep the single row.
    const Saida j = rodar("listar --json --status en --emissor 1");
    ASSERT_EQ(j.status, 0) << j.err;
    const Json a = Json::parse(j.out);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]["status"], "EN");
    EXPECT_EQ(a[0]["operacao"], 1001);
    // Filters that exclude the row yield an empty JSON array rather than an error.
    EXPECT_EQ(Json::parse(rodar("listar --json --status CE").out).size(), 0u);
    EXPECT_EQ(Json::parse(rodar("listar --json --emissor 2").out).size(), 0u);
}

TEST_F(Fila, UmaOperacaoTemUmaLinhaSoEAQueFalhouVoltaAFila) {
    ASSERT_EQ(rodar(vendaDemo("01-PED-1001.ini", "PED", 1001)).status, 0);
    // The row's id is kept to prove that later queueing reuses this row instead of inserting a new
    // one.
    const std::string reg = banco.valor("SELECT SR_RECNO FROM ZVNFCCFI");

    // An identical operation while its row is EN is refused with exit 1; the message names the row
    // and its status.
    Saida s = rodar(vendaDemo("01-PED-1001.ini", "PED", 1001));
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("já está na fila (registro " + reg + ", status EN)"), std::string::npos)
        << s.err;
    // The same number in another shop or of another origin is another operation.
    EXPECT_EQ(rodar(vendaDemo("01-PED-1001.ini", "FCO", 1001)).status, 0);

    // A failed row is queued again in place, its error cleared.
    banco.executar(
        "UPDATE ZVNFCCFI SET CFIPRCNFC = 'ER', CFIRETNFC = '6010 - ERRO: x', CFISTANFC = 6010 "
        "WHERE SR_RECNO = " +
        reg);
    // A different INI file (03-PED-1003) under the same PED-1001 operation, so the check below can
    // tell that the stored INI was replaced.
    s = rodar(vendaDemo("03-PED-1003.ini", "PED", 1001));
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find("de novo no registro " + reg), std::string::npos) << s.out;
    // Expected: EN, an empty CFIRETNFC, CFISTANFC 0, and the new file's text in CFICMDNFC.
    EXPECT_EQ(banco.valor("SELECT CFIPRCNFC || '|' || CFIRETNFC || '|' || CFISTANFC || '|' || "
                          "(CFICMDNFC LIKE '%REFRIGERANTE%') FROM ZVNFCCFI WHERE SR_RECNO = " +
                          reg),
              "EN||0|true");
    // Two rows: PED-1001, reused in place, and FCO-1001.
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVNFCCFI"), "2");

    // A row that failed after the SAT authorised its coupon is not sent again blindly.
    banco.executar("UPDATE ZVNFCCFI SET CFIPRCNFC = 'ER', CFISTANFC = 6000 WHERE SR_RECNO = " +
                   reg);
    // This ER row differs from the one requeued above by CFISTANFC 6000 instead of 6010. The tool
    // refuses it and points to conciliar.
    s = rodar(vendaDemo("01-PED-1001.ini", "PED", 1001));
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("conciliar"), std::string::npos) << s.err;
}

TEST_F(Fila, CancelarPoeNaFilaOCupomEmitidoComOperadorEJustificativa) {
    // The cancellation needs an issued coupon, so a CE row with coupon 7 is made directly.
    inserirEmitida("PED", 1004, 7);
    Saida s = rodar("cancelar '" + demo("cancelamento.ini") + "' --operacao 1004");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find("cancelamento do cupom 7 (PED-1004)"), std::string::npos) << s.out;
    // The same single row moves to CN, and the cancellation INI replaces the sale's in CFICMDNFC.
    EXPECT_EQ(banco.valor("SELECT CFIPRCNFC FROM ZVNFCCFI"), "CN");
    EXPECT_EQ(banco.valor("SELECT CFICMDNFC FROM ZVNFCCFI"), lerArquivo(demo("cancelamento.ini")));

    // While the row is CN a second cancellation of the same operation is refused.
    s = rodar("cancelar '" + demo("cancelamento.ini") + "' --operacao 1004");
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("já está na fila"), std::string::npos) << s.err;

    // Without a file the INI is written from the options; an apostrophe goes through verbatim.
    inserirEmitida("FCO", 3001, 8);
    // Lower-case origin again; the double quotes keep the apostrophe inside one argument.
    s = rodar("cancelar --operacao 3001 --origem fco --usuario ANA --justificativa \"Troca d'olho "
              "do cliente\"");
    ASSERT_EQ(s.status, 0) << s.err;
    // The generated INI has an [Identificacao] section with Ide_usuario and an [Evento] section
    // with Justificativa, all lines ending in CR LF.
    EXPECT_EQ(banco.valor("SELECT CFICMDNFC FROM ZVNFCCFI WHERE CFIOPENFC = 3001"),
              "[Identificacao]\r\nIde_usuario=ANA\r\n[Evento]\r\nJustificativa=Troca d'olho do "
              "cliente\r\n");

    // Cancelled already, or never issued.
    banco.executar("UPDATE ZVNFCCFI SET CFIPRCNFC = 'CC', CFINCCNFC = 9 WHERE CFIOPENFC = 3001");
    // Once the row is CC with a cancellation coupon, cancelling again fails with exit 1.
    s = rodar("cancelar --operacao 3001 --justificativa x");
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("já foi cancelada"), std::string::npos) << s.err;
    // Operation 1010 is queued (EN) but has no coupon, so there is nothing to cancel.
    ASSERT_EQ(rodar(vendaDemo("06-PED-1004.ini", "PED", 1010)).status, 0);
    s = rodar("cancelar --operacao 1010 --justificativa x");
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("nenhum cupom emitido para a operação 1010"), std::string::npos) << s.err;
}

TEST_F(Fila, ErrosDeUmaLinhaSoComSaida1) {
    // A folder holding no configuration INI.
    TPastaTemp semIni;
    // A folder whose INI names a database that does not exist, to reach the connection error.
    TPastaTemp outroBanco;
    escreverIniVD(outroBanco, "banco_que_nao_existe");
    // trecho is a fragment expected in stderr; an empty pastaPrograma runs in the fixture's
    // folder.
    struct Caso {
        std::string args, pastaPrograma, trecho;
    } casos[] = {
        {"venda /nao/existe.ini --emissor 1 --origem PED --operacao 1 --loja 1 --serie 9", "",
         "arquivo não encontrado"},
        {"venda '" + demo("cancelamento.ini") +
             "' --emissor 1 --origem PED --operacao 1 --loja 1 --serie 9",
         "", "não é um INI de venda"},
        {vendaDemo("01-PED-1001.ini", "\"P'D\"", 1), "", "--origem P'D: código de três letras"},
        {vendaDemo("01-PED-1001.ini", "PEDIDO", 1), "", "código de três letras"},
        {"venda '" + demo("vendas/01-PED-1001.ini") +
             "' --emissor 1 --origem PED --operacao 1 --loja 1 --serie ' '",
         "", "--serie não pode ser vazia"},
        {"venda '" + demo("vendas/01-PED-1001.ini") +
             "' --origem PED --operacao 1 --loja 1 --serie 9",
         "", "informe --emissor"},
        {"venda '" + demo("vendas/01-PED-1001.ini") +
             "' --emissor 1 --origem PED --operacao 0 --loja 1 --serie 9",
         "", "--operacao deve ser um número positivo"},
        {"listar --status XX", "", "--status XX: use EN, CN, CE, CC, ER, TS ou CT"},
        {"listar --bobagem", "", "--bobagem"},
        {"teste --emissor 1 --espera -1", "", "--espera deve estar entre 0 e 3600"},
        {"cancelar --operacao 5", "", "informe o arquivo INI do cancelamento"},
        {"cancelar '" + demo("vendas/01-PED-1001.ini") + "' --operacao 5", "",
         "não é um INI de cancelamento"},
        {"listar", semIni.caminho(), "Não foi possível encontrar o arquivo ZVCFGCFI.INI!"},
        {"listar", outroBanco.caminho(), "banco de dados 127.0.0.1/banco_que_nao_existe:"},
        {"listar", "/nao/existe", "pasta não encontrada"},
    };
    // Every case must exit 1, print exactly one stderr line prefixed "orvane-tool: ", and contain
    // its fragment.
    for (const auto& c : casos) {
        const Saida s = rodar(c.args, c.pastaPrograma);
        EXPECT_EQ(s.status, 1) << c.args;
        EXPECT_EQ(linhas(s.err), 1) << c.args << "\n" << s.err;
        // rfind from position 0 only matches at the start, so this is a prefix test.
        EXPECT_EQ(s.err.rfind("orvane-tool: ", 0), 0u) << s.err;
        EXPECT_NE(s.err.find(c.trecho), std::string::npos) << c.args << "\n" << s.err;
    }
    // None of the refused commands may have written a row.
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVNFCCFI"), "0");
    // Every subcommand's --help exits 0 and prints usage on stdout.
    for (const char* cmd : {"listar", "venda", "cancelar", "teste", "conciliar"}) {
        const Saida s = rodar(std::string(cmd) + " --help");
        EXPECT_EQ(s.status, 0) << cmd;
        EXPECT_NE(s.out.find("Usage"), std::string::npos) << cmd;
    }
}

TEST_F(Fila, TesteSai3SemOrvaneE0QuandoOPedidoERespondido) {
    const auto inicio = std::chrono::steady_clock::now();
    // Nobody answers, so the tool waits the full 0.6 s, exits 3 and leaves a TS row for emitter 1
    // behind.
    Saida s = rodar("teste --emissor 1 --espera 0.6");
    EXPECT_EQ(s.status, 3) << s.err;
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(600));
    EXPECT_NE(s.out.find("não respondeu"), std::string::npos) << s.out;
    EXPECT_EQ(banco.valor("SELECT CFITIPNFC || CFIECFNFC || CFIPRCNFC FROM ZVNFCCFI"), "SAT1TS");

    // Whoever answers the request as the program does (TS -> CT) ends the wait with 0; a request of
    // another emitter left alone is no answer.
    std::atomic<bool> parar{false};
    // Plays the program's part on its own connection. Every 100 ms it turns TS rows of emitter 2
    // into CT and leaves emitter 1's rows alone.
    std::thread respondedor([&] {
        TConexao c;
        TBancoTeste::configurar(c, banco.nome(), "UTF8");
        c.Connect();
        while (!parar) {
            c.executar(
                "UPDATE ZVNFCCFI SET CFIPRCNFC = 'CT' WHERE CFIPRCNFC = 'TS' AND CFIECFNFC = 2");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Ends as soon as the thread flips the row, well before the 20 s limit.
    s = rodar("teste --emissor 2 --espera 20");
    // Emitter 1's request is never flipped, so this run times out with 3 even while the thread is
    // running.
    const Saida outro = rodar("teste --emissor 1 --espera 0.3");
    // The flag has to be set before join; otherwise the loop never ends and join blocks forever.
    parar = true;
    respondedor.join();
    EXPECT_EQ(s.status, 0) << s.out << s.err;
    EXPECT_NE(s.out.find("Orvane respondeu em"), std::string::npos) << s.out;
    EXPECT_EQ(outro.status, 3);
}

TEST_F(Fila, ConciliarConfereArquivosERegistros) {
    // Extra command-line option; only the last case sets it, and the loop clears it before each
    // case.
    std::string documentos;
    struct Caso {
        std::string nome;
        // Runs after the clean day is in place and adds the case's rows and files on top of it.
        std::function<void()> plantar;
        std::string trecho; // empty: everything agrees
    } casos[] = {
        {"limpo", [] {}, ""},
        {"cupom sem registro", [&] { plantar("26-12-11", chave(40)); },
         "cupom sem registro CE ou CC com a chave " + chave(40)},
        {"segundo cupom da operação",
         [&] {
             // A second CE row for PED-1001, next to the clean day's coupon 1, gives that
             // operation two valid coupons.
             inserirEmitida("PED", 1001, 41);
             plantar("26-12-12", chave(41));
         },
         "operação PED-1001 da loja 1 tem 2 cupons válidos: cupom 1 (registro"},
        {"cupom de registro que falhou",
         [&] {
             // A file exists for key 42, but its row is ER, not CE or CC.
             inserirEmitida("PED", 1007, 42, "ER");
             plantar("26-12-12", chave(42));
         },
         "com a chave " + chave(42) + " (registro"},
        {"CE sem chave", [&] { inserirEmitida("PED", 1008, 0); },
         "PED-1008 está CE sem chave de acesso"},
        {"chave em dois registros", [&] { inserirEmitida("FCO", 3009, 1); },
         "chave " + chave(1) + " em 2 registros"},
        {"arquivo cortado",
         [&] {
             // A second, truncated file for key 1 under another day than the clean one.
             plantar("26-12-12", chave(1), false, "<CFe><infCFe Id=\"CFe" + chave(1) + "\"><ide>");
         },
         "arquivo incompleto"},
        {"cancelamento sem registro", [&] { plantar("26-12-12", chave(43), true); },
         "cancelamento sem registro CC"},
        // Found by content: the keys and numbers agree, the sale does not.
        {"cupom no registro de outra venda",
         [&] {
             // INI and XML agree on item and price but differ in infCpl (LOJA 1 vs LOJA 2), which
             // shows up as "informações".
             inserirComVenda(1010, 50, iniDe("7891", "10,00", "LOJA 1"),
                             cupomDe(50, "7891", "10.00", "LOJA 2"), 1);
         },
         "tem o cupom " + chave(50) + ", que não é a venda do registro: informações"},
        {"arquivo do cupom de outra venda",
         [&] {
             // The row's INI and XML agree; the planted file for key 51 has product 7892, so the
             // report reads file x row: "(7892 x 7891)".
             inserirComVenda(1011, 51, iniDe("7891", "10,00", "A"),
                             cupomDe(51, "7891", "10.00", "A"));
             plantar("26-12-12", chave(51), false, cupomDe(51, "7892", "10.00", "A"));
         },
         "que não é a venda do registro: item 1 difere (7892 x 7891)"},
        {"dois cupons para uma venda",
         [&] {
             // Two coupon files with identical content for one sale row; coupon 53 has no row of
             // its own.
             inserirComVenda(1012, 52, iniDe("7891", "3,50", "V"), cupomDe(52, "7891", "3.50", "V"));
             plantar("26-12-12", chave(52), false, cupomDe(52, "7891", "3.50", "V"));
             plantar("26-12-12", chave(53), false, cupomDe(53, "7891", "3.50", "V"));
         },
         "2 cupons para 1 venda(s) de mesmo conteúdo (registro"},
        {"cupom sem registro que é de uma venda",
         [&] {
             // Coupon 55 has no row, but its content matches row 1013, so conciliar names that
             // row.
             inserirComVenda(1013, 54, iniDe("7891", "4,50", "W"), cupomDe(54, "7891", "4.50", "W"));
             plantar("26-12-12", chave(55), false, cupomDe(55, "7891", "4.50", "W"));
         },
         "com a chave " + chave(55) + "; é a venda do registro"},
        {"cancelamento do SAT não registrado",
         [&] {
             // Coupon 57 cancels coupon 56 in the SAT's files while row 1014 is still CE.
             inserirComVenda(1014, 56, iniDe("7891", "5,50", "X"), cupomDe(56, "7891", "5.50", "X"));
             plantar("26-12-12", chave(57), true, cancelamentoDe(57, 56));
         },
         "(o SAT cancelou o cupom " + chave(56) + "; cancelamento não registrado no registro"},
        {"cancelamento que falhou deixa o cupom no registro",
         [&] {
             // An ER row that still has coupon 59, its key and a cancellation INI, with the coupon
             // file planted. The expected report is clean: the file is this row's coupon.
             banco.executar("INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFIORINFC, "
                            "CFIOPENFC, CFINLJNFC, CFINCFNFC, CFICHVNFC, CFIDATNFC, CFISTANFC, "
                            "CFICMDNFC) VALUES ('SAT', 1, 'ER', 'PED', 1015, 1, 59, '" +
                            chave(59) +
                            "', CURRENT_DATE, 0, '[Identificacao]\r\nIde_usuario=ANA\r\n"
                            "[Evento]\r\nJustificativa=SQL\r\n')");
             plantar("26-12-12", chave(59));
         },
         ""},
        {"documento do SAT fora de SATCFe",
         [&] {
             // A folder outside SATCFe. The coupon there is only found because --documentos points
             // at it.
             const fs::path p = fs::path(pasta.caminho()) / "memoria";
             fs::create_directories(p);
             std::ofstream(p / ("AD" + chave(58) + ".xml")) << cupomDe(58, "1", "1.00", "T");
             // Set inside plantar, which runs after the clear at the top of the loop, so it
             // reaches this case's command.
             documentos = " --documentos '" + p.string() + "'";
         },
         "cupom sem registro CE ou CC com a chave " + chave(58)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Every case starts from the same state: no extra option, an empty table and no SATCFe
        // tree.
        documentos.clear();
        banco.executar("DELETE FROM ZVNFCCFI");
        fs::remove_all(fs::path(pasta.caminho()) / "SATCFe");
        // A clean day: an issued coupon, a cancelled one with its cancellation, a rejected sale, a
        // sale waiting and an answered liveness test.
        inserirEmitida("PED", 1001, 1);
        // Coupon 2 cancelled, with cancellation coupon 99 and the cancellation XML in the row.
        inserirEmitida("PED", 1002, 2, "CC",
                       "<CFeCanc><infCFe Id=¾CFe" + chave(3) + "¾ chCanc=¾CFe" + chave(2) + "¾>");
        // Rows without coupons (failed, waiting, answered test); a clean run must not report them.
        banco.executar(
            "INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFIORINFC, CFIOPENFC) VALUES "
            "('SAT', 1, 'ER', 'PED', 1005), ('SAT', 1, 'EN', 'PED', 1006), ('SAT', 1, 'CT', '', "
            "0)");
        // Three files: coupon 1 on one day, coupon 2 and cancellation 3 on the next; the "limpo"
        // case counts exactly these.
        plantar("26-12-11", chave(1));
        plantar("26-12-12", chave(2));
        plantar("26-12-12", chave(3), true);
        c.plantar();
        const Saida s = rodar("conciliar --emissor 1" + documentos);
        // An empty fragment means exit 0 with "tudo confere"; otherwise exit 2, the fragment and
        // "divergência".
        if (c.trecho.empty()) {
            EXPECT_EQ(s.status, 0) << s.out << s.err;
            if (c.nome == "limpo") {
                // Only the clean case checks the count, because the other cases add files.
                EXPECT_NE(s.out.find("3 arquivos de cupom"), std::string::npos) << s.out;
            }
            EXPECT_NE(s.out.find("tudo confere"), std::string::npos) << s.out;
        } else {
            EXPECT_EQ(s.status, 2) << s.out << s.err;
            EXPECT_NE(s.out.find(c.trecho), std::string::npos) << s.out;
            EXPECT_NE(s.out.find("divergência"), std::string::npos) << s.out;
        }
    }
}

#ifdef ORVANE_PROGRAMA
// The demo shop's settings in this test's database, the emulator in the program folder.
class FilaComOrvane : public Fila {
protected:
    // Loads the demo shop's settings, points CFIDLLEDF at the emulator library and writes the
    // program's and emulator's INI files. SATEMU_INI is set in this process's environment, so
    // every child started afterwards inherits it.
    void SetUp() override {
        Fila::SetUp();
        banco.executar(lerArquivo(demo("vendara.sql")));
        banco.executar(std::string("UPDATE ZVEDFCFI SET CFIDLLEDF = '") + SATEMU_LIB + "'");
        pasta.escrever("Orvane.ini", "[Geral]\r\nNumeroDoEmissor=1\r\nDesativaBackup=1\r\n");
        pasta.escrever("satemu.ini",
                       "[dispositivo]\npasta_estado=" + pasta.caminho() + "satemu-estado\n");
        ::setenv("SATEMU_INI", (pasta.caminho() + "satemu.ini").c_str(), 1);
    }
    // The shell changes into the folder and execs the program, so the shell process becomes the
    // program. Both output streams go to orvane.out, which failing assertions print.
    std::string orvane(const std::string& args) {
        return std::string("cd '") + pasta.caminho() + "' && exec '" + ORVANE_PROGRAMA +
               "' --sem-janela --pasta '" + pasta.caminho() + "' " + args + " >'" +
               pasta.caminho() + "orvane.out' 2>&1";
    }
};

TEST_F(FilaComOrvane, VendaECancelamentoPassamPeloOrvaneEConciliarConfere) {
    ASSERT_EQ(rodar(vendaDemo("01-PED-1001.ini", "PED", 1001)).status, 0);
    // Runs the program until the queue is empty, with a 60 s limit. The result is the exit status,
    // or -1 if the process did not exit normally.
    auto rodarOrvane = [&] {
        const int r = std::system(orvane("--ate-esvaziar --limite-segundos 60").c_str());
        return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    };
    ASSERT_EQ(rodarOrvane(), 0) << lerArquivo(pasta.caminho() + "orvane.out");
    // After one run the sale is CE with a 44-character key and the demo sale's total.
    Json a = Json::parse(rodar("listar --json").out);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]["status"], "CE") << a.dump();
    EXPECT_EQ(a[0]["chave"].get<std::string>().size(), 44u);
    EXPECT_EQ(a[0]["total"], 61.03);
    // Only the sale's coupon file exists so far.
    Saida c = rodar("conciliar");
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_NE(c.out.find("1 arquivos de cupom"), std::string::npos) << c.out;

    // The cancellation goes through the queue and a second run of the program.
    ASSERT_EQ(rodar("cancelar '" + demo("cancelamento.ini") + "' --operacao 1001").status, 0);
    ASSERT_EQ(rodarOrvane(), 0) << lerArquivo(pasta.caminho() + "orvane.out");
    a = Json::parse(rodar("listar --json").out);
    EXPECT_EQ(a[0]["status"], "CC") << a.dump();
    EXPECT_NE(a[0]["cupomCancelamento"], 0);
    // The sale's file plus the cancellation's file.
    c = rodar("conciliar");
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_NE(c.out.find("2 arquivos de cupom"), std::string::npos) << c.out;
}

TEST_F(FilaComOrvane, TesteSai0EnquantoOOrvaneRodaE3DepoisQueEleParou) {
    // While the program runs it answers; once it stopped, nobody does.
    const std::string comando = orvane("");
    // The child runs the command through /bin/sh. Thanks to exec in the command, pid ends up being
    // the program itself, so SIGTERM reaches it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit(127) is reached only if execl fails, and it skips the parent's atexit and test
    // cleanup.
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", comando.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A wait of up to 30 s leaves the program time to start before it answers.
    const Saida vivo = rodar("teste --espera 30");
    ::kill(pid, SIGTERM);
    // waitpid reaps the child, so the program has stopped before the last check.
    int st = 0;
    ::waitpid(pid, &st, 0);
    EXPECT_EQ(vivo.status, 0) << vivo.out << vivo.err << lerArquivo(pasta.caminho() + "orvane.out");
    // With the program gone, nothing turns TS into CT, and the 2 s wait ends with 3.
    EXPECT_EQ(rodar("teste --espera 2").status, 3);
}
#endif

} // namespace
