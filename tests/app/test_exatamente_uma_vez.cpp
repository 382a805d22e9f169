// Exactly once in the configurations shops run: the real orvane program, headless, the real
// database and the emulator, stopped where it hurts (the device dies right after authorising, a
// kill while the device works, sessions cut), with what real shops put around it: several shops
// in one database, serials written oddly, a technician's sale or refusal on the same device, a
// second instance, a cancellation queued while its sale was in flight. Judged by the emulator's
// own documents: each sale's coupon (told apart by its total) on its own row, once.

#include "ProgramaTeste.h"

#include "support/Texto.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>

using namespace orv;
using namespace orv::teste;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class UmaVez : public Programa {
protected:
    void SetUp() override {
        Programa::SetUp();
        escreverOrvaneIni(1, "DesativaBackup=1\r\n");
    }

    // A sale whose total (and so its coupon) is its own: "12,34".
    std::string venda(const std::string& valor) {
        return iniVenda({TItemIni{"7890000000017", "CAMISETA BASICA", "1", valor, "", ""}},
                        {{"fpDinheiro", valor}});
    }
    static std::string ponto(std::string v) {
        for (char& c : v)
            if (c == ',') c = '.';
        return v;
    }

    // The device's sale coupons of this total.
    std::vector<TDocEmulador> cupons(const std::string& valor) {
        std::vector<TDocEmulador> v;
        for (const auto& d : documentosDoEmulador())
            if (d.tipo == "venda" && d.valor == ponto(valor)) v.push_back(d);
        return v;
    }
    int contar(const std::string& tipo) {
        int n = 0;
        for (const auto& d : documentosDoEmulador())
            n += d.tipo == tipo;
        return n;
    }

    // The row holds the device's one coupon of its total, with that coupon's XML and items.
    void conferirLinha(std::int64_t recno, const std::string& valor, const char* status = "CE") {
        SCOPED_TRACE("fila " + std::to_string(recno) + " de " + valor);
        const auto c = cupons(valor);
        ASSERT_EQ(c.size(), 1u);
        auto l = linha(recno);
        EXPECT_EQ(trim(l["CFIPRCNFC"]), status) << l["CFIRETNFC"];
        EXPECT_EQ(trim(l["CFICHVNFC"]), c[0].chave);
        EXPECT_TRUE(contem(l["CFIXMLNFC"], c[0].chave)) << "XML do cupom";
        EXPECT_NE(valor_("SELECT COUNT(*) FROM ZVICFCFI WHERE CFINCFICF = " + c[0].numero +
                         " AND CFIOPEICF = " + l["CFIOPENFC"]),
                  "0")
            << "itens";
    }
    std::string valor_(const std::string& sql) { return valor(sql); }

    TExecucao rodarAteEsvaziar() { return rodar(pastaArgs()); }
    // The device stores the next authorisation of `alvo`, then the program dies.
    void morrerAposAutorizar(const char* alvo) {
        falha("alvo", alvo);
        falha("morrer_apos_autorizar", "1");
        auto r = rodarAteEsvaziar();
        EXPECT_EQ(r.codigo, -1) << "o programa devia morrer com o SAT\n" << r.saida;
        limparFalhas();
    }

    // What a technician does on the same device: `orvane-tool sat venda` with an entry document
    // (one of the program's own, with another total), or one the device refuses.
    void vendaDeFora(const std::string& valor, bool recusada = false) {
        std::string entrada;
        for (const auto& e : fs::recursive_directory_iterator(pasta->caminho() + "SATCFe"))
            if (std::regex_match(e.path().filename().string(),
                                 std::regex("AD[0-9]{14}-[0-9]+-env\\.xml")))
                entrada = lerArquivo(e.path().string());
        ASSERT_FALSE(entrada.empty()) << "nenhum documento de entrada salvo";
        const std::string v = ponto(valor);
        entrada = std::regex_replace(entrada, std::regex("<vUnCom>[^<]*</vUnCom>"),
                                     "<vUnCom>" + v + "</vUnCom>");
        entrada = std::regex_replace(entrada, std::regex("<vMP>[^<]*</vMP>"), "<vMP>" + v + "</vMP>");
        if (recusada)
            entrada = std::regex_replace(entrada, std::regex("<cProd>[^<]*</cProd>"),
                                         "<cProd></cProd>");
        const std::string fora = pasta->caminho() + "fora/";
        fs::create_directories(fora);
        pasta->escrever("fora/entrada.xml", entrada);
        const std::string cmd = std::string("'") + ORVANE_TOOL + "' sat --biblioteca '" +
                                SATEMU_LIB + "' --ativacao " + kAtivacao + " --pasta '" + fora +
                                "' venda '" + fora + "entrada.xml' >/dev/null 2>&1";
        const int st = std::system(cmd.c_str());
        EXPECT_EQ(WEXITSTATUS(st), recusada ? 2 : 0) << cmd;
    }

    void mudarLinha(std::int64_t recno, const std::string& sets) {
        banco->executar("UPDATE ZVNFCCFI SET " + sets + " WHERE SR_RECNO = " + std::to_string(recno));
    }
};

} // namespace

// 1 and 2: the in-flight sale is found by its row, never by shop, serial or operation number.
TEST_F(UmaVez, TheSaleInFlightIsRecordedOnItsOwnRowWhateverShopOrSerialItNames) {
    struct Caso {
        const char* nome;
        std::int64_t loja;    // the row's shop (the settings say 1)
        std::string serie;    // the row's serial
        bool gemea;           // the same operation number queued in shop 1 after it
    };
    const Caso casos[] = {
        {"loja 2", 2, kSerieSAT, false},
        {"mesma operação nas lojas 2 e 1", 2, kSerieSAT, true},
        {"série com tabulação", 1, "\t" + kSerieSAT, false},
        {"série com retorno de carro", 1, kSerieSAT + "\r", false},
        {"série com espaço inseparável", 1, "\xC2\xA0" + kSerieSAT, false},
        {"série do SAT anterior", 1, "900004018", false},
    };
    cadaCaso(casos, [&](const Caso& caso) {
        const auto primeira = enfileirarVenda(venda("21,00"), 1001, "PED", caso.serie);
        mudarLinha(primeira, "CFINLJNFC = " + std::to_string(caso.loja));
        std::int64_t gemea = 0;
        if (caso.gemea) gemea = enfileirarVenda(venda("22,00"), 1001);
        morrerAposAutorizar("venda");
        auto r = rodarAteEsvaziar();
        ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
        conferirLinha(primeira, "21,00");
        if (gemea) conferirLinha(gemea, "22,00");
        EXPECT_EQ(contar("venda"), caso.gemea ? 2 : 1);
        conferirExatamenteUmaVez();
    });
}

// 3: the emitter's lock dies with its session; a second instance activates; the first must not
// send again.
TEST_F(UmaVez, AnInstanceThatLostItsLockToAnotherStopsSending) {
    for (int i = 0; i < 3; ++i)
        enfileirarVenda(venda(std::to_string(30 + i) + ",00"), 3000 + i);
    const pid_t primeiro = iniciar({"--sem-janela", "--pasta", pasta->caminho(),
                                    "--limite-segundos", "90"});
    const auto fim = std::chrono::steady_clock::now() + 60s;
    while (valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CE'") != "3" &&
           std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CE'"), "3");
    std::filesystem::rename(pasta->caminho() + "saida.txt", pasta->caminho() + "primeiro.txt");

    // The database drops every session (as a restart does); a second instance starts at once
    // and takes the lock, then more sales arrive, slow ones.
    valor("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '" +
          banco->nome() + "' AND pid <> pg_backend_pid()");
    const pid_t segundo = iniciar({"--sem-janela", "--pasta", pasta->caminho(),
                                   "--limite-segundos", "90"});
    const auto fim2 = std::chrono::steady_clock::now() + 60s;
    while (!contem(lerArquivo(pasta->caminho() + "saida.txt"), "Orvane Ativado.") &&
           std::chrono::steady_clock::now() < fim2)
        std::this_thread::sleep_for(100ms);
    falha("alvo", "venda");
    falha("atraso_ms", "400");
    std::vector<std::int64_t> vendas;
    for (int i = 0; i < 8; ++i)
        vendas.push_back(enfileirarVenda(venda(std::to_string(40 + i) + ",00"), 4000 + i));
    const auto fim3 = std::chrono::steady_clock::now() + 80s;
    while (valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CE'") != "11" &&
           std::chrono::steady_clock::now() < fim3)
        std::this_thread::sleep_for(200ms);
    std::this_thread::sleep_for(5s); // whatever a second sender would still do
    kill(segundo, SIGTERM);
    kill(primeiro, SIGTERM);
    auto r2 = esperar(segundo, 30s);
    esperar(primeiro, 30s);
    const std::string saidaPrimeiro = lerArquivo(pasta->caminho() + "primeiro.txt");

    for (std::size_t i = 0; i < vendas.size(); ++i)
        conferirLinha(vendas[i], std::to_string(40 + i) + ",00");
    EXPECT_EQ(contar("venda"), 11);
    conferirExatamenteUmaVez();
    // Either the second took the lock, and the first sent nothing more and said why it stopped;
    // or the first took it back before the second activated, and the second was refused.
    int enviosPrimeiro = 0;
    for (auto p = saidaPrimeiro.find("Enviando SATCF-e"); p != std::string::npos;
         p = saidaPrimeiro.find("Enviando SATCF-e", p + 1))
        ++enviosPrimeiro;
    if (contem(r2.saida, "Orvane Ativado.")) {
        EXPECT_EQ(enviosPrimeiro, 3) << saidaPrimeiro;
        EXPECT_TRUE(contem(saidaPrimeiro, "foi perdida e não pôde ser retomada")) << saidaPrimeiro;
    } else {
        EXPECT_TRUE(contem(r2.erro, "Outro Orvane já está ativo")) << r2.erro;
    }
}

// 4 and 5: documents another program made on the device are never taken for the sale in flight.
TEST_F(UmaVez, OutsideCouponsAndRefusalsOnTheDeviceAreNotTakenForTheSaleInFlight) {
    struct Caso {
        const char* nome;
        const char* parada;    // "autorizada": the device dies after authorising;
                               // "antes": the program is killed before the device ran it;
                               // "recusada": the device refuses the sale
        bool foraRecusada;     // the outside command is refused
    };
    const Caso casos[] = {
        {"cupom de fora depois de autorizar", "autorizada", false},
        {"recusa de fora depois de autorizar", "autorizada", true},
        {"cupom de fora antes de o SAT executar", "antes", false},
        {"cupom de fora depois de uma recusa", "recusada", false},
    };
    cadaCaso(casos, [&](const Caso& caso) {
        // A first sale leaves an entry document for the technician to copy.
        const auto antes = enfileirarVenda(venda("50,00"), 5000);
        ASSERT_EQ(rodarAteEsvaziar().codigo, 0);
        const auto recno = enfileirarVenda(venda("51,00"), 5001);
        const std::string parada = caso.parada;
        if (parada == "autorizada") {
            morrerAposAutorizar("venda");
        } else if (parada == "antes") {
            falha("alvo", "venda");
            falha("travar_segundos", "30");
            fs::remove(pasta->caminho() + "saida.txt"); // the last run's lines are not this one's
            const pid_t pid = iniciar(pastaArgs());
            const auto fim = std::chrono::steady_clock::now() + 30s;
            while (!contem(lerArquivo(pasta->caminho() + "saida.txt"), "Enviando SATCF-e") &&
                   std::chrono::steady_clock::now() < fim)
                std::this_thread::sleep_for(20ms);
            std::this_thread::sleep_for(200ms);
            kill(pid, SIGKILL);
            esperar(pid, 10s);
            limparFalhas();
        } else {
            falha("rejeitar_vendas", "1");
            ASSERT_EQ(rodarAteEsvaziar().codigo, 0);
            limparFalhas();
            ASSERT_EQ(status(recno), "ER");
        }
        vendaDeFora("59,00", caso.foraRecusada);
        if (parada == "recusada") {
            // Another sale runs the settling; the refused row stays refused.
            enfileirarVenda(venda("52,00"), 5002);
        }
        auto r = rodarAteEsvaziar();
        ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
        conferirLinha(antes, "50,00");
        if (parada == "recusada") {
            EXPECT_EQ(status(recno), "ER");
            EXPECT_TRUE(contem(linha(recno)["CFIRETNFC"], "6010")) << linha(recno)["CFIRETNFC"];
            EXPECT_TRUE(cupons("51,00").empty());
        } else {
            conferirLinha(recno, "51,00");
            // The recorded coupon is whole: its value and its signed XML.
            EXPECT_EQ(std::stod(linha(recno)["CFIVALNFC"]), 51.0);
            EXPECT_TRUE(contem(linha(recno)["CFIXMLNFC"], "SignatureValue"));
        }
        // The outside coupon stays on no row.
        EXPECT_EQ(cupons("59,00").size(), caso.foraRecusada ? 0u : 1u);
        EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIVALNFC = 59"), "0");
        if (parada == "autorizada" && caso.foraRecusada) {
            // Recorded whole, it can be cancelled through Orvane.
            enfileirarCancelamento(recno, "OPERADOR", "Teste");
            ASSERT_EQ(rodarAteEsvaziar().codigo, 0);
            EXPECT_EQ(status(recno), "CC") << linha(recno)["CFIRETNFC"];
        }
    });
}

// 6: a cancellation the device made before the program died is recorded from its own session,
// even when a sale runs first after the restart.
TEST_F(UmaVez, ACancellationMadeBeforeACrashIsRecordedEvenAfterASaleRanFirst) {
    const auto v1 = enfileirarVenda(venda("61,00"), 6001);
    ASSERT_EQ(rodarAteEsvaziar().codigo, 0);
    enfileirarCancelamento(v1, "OPERADOR", "Cliente desistiu");
    morrerAposAutorizar("cancelamento");
    const auto v2 = enfileirarVenda(venda("62,00"), 6002);
    auto r = rodarAteEsvaziar();
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
    EXPECT_EQ(status(v1), "CC") << linha(v1)["CFIRETNFC"];
    EXPECT_NE(std::stoi(linha(v1)["CFINCCNFC"]), 0);
    EXPECT_TRUE(contem(linha(v1)["CFIXMCNFC"], "CFe" + trim(linha(v1)["CFICHVNFC"])));
    conferirLinha(v2, "62,00");
    EXPECT_EQ(contar("cancelamento"), 1);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVMTCCFI"), "1");
}

// 6 (the device's own word): a cancellation refused as "already cancelled" for the very key is
// recorded as made.
TEST_F(UmaVez, TheDevicesAlreadyCancelledAnswerForTheKeyIsRecordedAsCancelled) {
    const auto v1 = enfileirarVenda(venda("63,00"), 6003);
    ASSERT_EQ(rodarAteEsvaziar().codigo, 0);
    // A technician cancels it on the device and makes a test sale; Vendara then asks for the
    // cancellation too.
    std::string cupom;
    for (const auto& e : fs::recursive_directory_iterator(pasta->caminho() + "SATCFe"))
        if (std::regex_match(e.path().filename().string(), std::regex("AD[0-9]{44}\\.xml")))
            cupom = e.path().string();
    ASSERT_FALSE(cupom.empty());
    const std::string cmd = std::string("'") + ORVANE_TOOL + "' sat --biblioteca '" + SATEMU_LIB +
                            "' --ativacao " + kAtivacao + " --pasta '" + pasta->caminho() +
                            "fora' cancelar '" + cupom + "' >/dev/null 2>&1";
    fs::create_directories(pasta->caminho() + "fora");
    ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0) << cmd;
    vendaDeFora("64,00");
    enfileirarCancelamento(v1, "OPERADOR", "Cliente desistiu");
    auto r = rodarAteEsvaziar();
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
    EXPECT_EQ(status(v1), "CC") << linha(v1)["CFIRETNFC"];
    EXPECT_EQ(contar("cancelamento"), 1);
}

// 7: a cancellation made but not recordable stays queued, is tried again after growing pauses,
// reported once, and recorded once the database takes it.
TEST_F(UmaVez, AnUnrecordableCancellationBacksOffIsReportedOnceAndIsRecordedLater) {
    const auto v1 = enfileirarVenda(venda("71,00"), 7001);
    ASSERT_EQ(rodarAteEsvaziar().codigo, 0);
    banco->executar(
        "CREATE FUNCTION RECUSA_MOTIVO() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE "
        "EXCEPTION 'gravacao recusada pelo banco'; END $$; CREATE TRIGGER RECUSA BEFORE INSERT ON "
        "ZVMTCCFI FOR EACH ROW EXECUTE FUNCTION RECUSA_MOTIVO()");
    enfileirarCancelamento(v1, "OPERADOR", "Cliente desistiu");
    // Twenty seconds of polling: without a pause the row would be tried every fourth second.
    auto r = rodar({"--sem-janela", "--pasta", pasta->caminho(), "--limite-segundos", "20"}, 60s);
    EXPECT_EQ(status(v1), "CN") << linha(v1)["CFIRETNFC"];
    auto vezes = [&](const std::string& trecho) {
        int n = 0;
        for (auto p = r.saida.find(trecho); p != std::string::npos; p = r.saida.find(trecho, p + 1))
            ++n;
        return n;
    };
    // Tried at once, then after 5 s and 10 s more (each on the next cancellation cycle).
    EXPECT_LE(vezes("Finalizando cancelamento da fila"), 2) << r.saida;
    EXPECT_EQ(vezes("Registrando LOG de erro"), 1) << r.saida;
    EXPECT_EQ(contar("cancelamento"), 1);

    banco->executar("DROP TRIGGER RECUSA ON ZVMTCCFI");
    r = rodarAteEsvaziar();
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
    EXPECT_EQ(status(v1), "CC") << linha(v1)["CFIRETNFC"];
    EXPECT_EQ(contar("cancelamento"), 1);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVMTCCFI"), "1");
}

// 8: a cancellation Vendara queued while its sale was in flight is kept and carried out after
// the sale is recorded with its own items.
TEST_F(UmaVez, ACancellationQueuedWhileItsSaleWasInFlightIsCarriedOutAfter) {
    const auto v1 = enfileirarVenda(venda("81,00"), 8001);
    morrerAposAutorizar("venda");
    enfileirarCancelamento(v1, "OPERADOR", "Cliente desistiu");
    auto r = rodarAteEsvaziar();
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
    conferirLinha(v1, "81,00", "CC");
    EXPECT_EQ(contar("cancelamento"), 1);
    const auto c = cupons("81,00");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(c[0].cancelada);
}

// 9: "today" is this machine's day, not the database server's.
TEST_F(UmaVez, TheControlRowAndCountersUseTheMachinesLocalDay) {
    // A zone where the local day differs from the server's now.
    const std::string servidor = valor("SELECT CURRENT_DATE");
    std::string zona;
    for (const char* z : {"Etc/GMT-14", "Etc/GMT+12"}) {
        std::string cmd = std::string("TZ=") + z + " date +%Y-%m-%d";
        FILE* f = popen(cmd.c_str(), "r");
        char buf[32] = {};
        if (f && fgets(buf, sizeof buf, f)) {
            if (trim(buf) != servidor) zona = z;
        }
        if (f) pclose(f);
        if (!zona.empty()) break;
    }
    ASSERT_FALSE(zona.empty());
    std::string local;
    {
        FILE* f = popen(("TZ=" + zona + " date +%Y-%m-%d").c_str(), "r");
        char buf[32] = {};
        if (f && fgets(buf, sizeof buf, f)) local = trim(buf);
        if (f) pclose(f);
    }
    setenv("TZ", zona.c_str(), 1);
    const auto v1 = enfileirarVenda(venda("91,00"), 9001);
    auto r = rodarAteEsvaziar();
    unsetenv("TZ");
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
    EXPECT_EQ(status(v1), "CE");
    EXPECT_EQ(valor("SELECT CFIDATCCE FROM ZVCCECFI LIMIT 1"), local) << "servidor " << servidor;
}

// 9: a running program starts its day counters again at local midnight. The program runs in a
// zone whose midnight comes a few seconds after it starts.
TEST_F(UmaVez, ARunningProgramStartsItsCountersAgainAtLocalMidnight) {
    const auto agora = std::chrono::system_clock::now();
    const long long segundosUtc =
        std::chrono::duration_cast<std::chrono::seconds>(agora.time_since_epoch()).count() % 86400;
    // Local time = UTC - offset; midnight 15 s from now.
    long long offset = ((segundosUtc - (86400 - 15)) % 86400 + 86400) % 86400;
    const char sinal = offset > 43200 ? '-' : '+';
    if (offset > 43200) offset = 86400 - offset;
    char zona[64];
    std::snprintf(zona, sizeof zona, "ORV%c%02lld:%02lld:%02lld", sinal, offset / 3600,
                  offset / 60 % 60, offset % 60);
    enfileirarVenda(venda("92,00"), 9002);
    setenv("TZ", zona, 1);
    const pid_t pid =
        iniciar({"--sem-janela", "--pasta", pasta->caminho(), "--limite-segundos", "60"});
    unsetenv("TZ");
    std::this_thread::sleep_for(20s);
    const auto v2 = enfileirarVenda(venda("93,00"), 9003);
    const auto fim = std::chrono::steady_clock::now() + 20s;
    while (status(v2) != "CE" && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(200ms);
    kill(pid, SIGTERM);
    auto r = esperar(pid, 30s);
    EXPECT_EQ(status(v2), "CE");
    EXPECT_TRUE(contem(r.saida, "contadores reiniciados (dia anterior: 1 emitidos")) << zona << "\n"
                                                                               << r.saida;
}

// A kept mark is a person's to decide: `orvane-tool fila marcas` shows it, `fila resolver`
// repeats or drops it (with the reason written into the row).
TEST_F(UmaVez, APersonListsAndResolvesAKeptMarkWithTheTool) {
    const auto v1 = enfileirarVenda(venda("95,00"), 9501);
    ASSERT_EQ(rodarAteEsvaziar().codigo, 0); // the program makes its table
    const auto v2 = enfileirarVenda(venda("96,00"), 9502);
    banco->executar("INSERT INTO ORVVOO ( EMISSOR, FILA, TIPO, SESSAO, ULTIMO, SITUACAO, MOTIVO ) "
                    "VALUES ( 1, " + std::to_string(v2) + ", 'V', 4242, '', 'PE', 'sem resposta' )");
    auto ferramenta = [&](const std::string& args) {
        const std::string saida = pasta->caminho() + "ferramenta.txt";
        const std::string cmd = std::string("'") + ORVANE_TOOL + "' fila --pasta '" +
                                pasta->caminho() + "' " + args + " >'" + saida + "' 2>&1";
        const int st = std::system(cmd.c_str());
        return std::make_pair(WEXITSTATUS(st), lerArquivo(saida));
    };
    auto [codigo, saida] = ferramenta("marcas --json");
    EXPECT_EQ(codigo, 0) << saida;
    EXPECT_TRUE(contem(saida, "\"fila\": " + std::to_string(v2)) && contem(saida, "sem resposta"))
        << saida;

    std::tie(codigo, saida) = ferramenta("resolver --fila " + std::to_string(v2) + " --acao descartar");
    EXPECT_EQ(codigo, 1) << "descartar sem motivo";
    std::tie(codigo, saida) = ferramenta("resolver --fila " + std::to_string(v2) +
                                         " --acao descartar --motivo 'SAT conferido: sem cupom'");
    EXPECT_EQ(codigo, 0) << saida;
    EXPECT_TRUE(contem(linha(v2)["CFIRETNFC"], "SAT conferido")) << linha(v2)["CFIRETNFC"];
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ORVVOO"), "0");
    std::tie(codigo, saida) = ferramenta("resolver --fila " + std::to_string(v2) + " --acao repetir");
    EXPECT_EQ(codigo, 1) << "nada mais a resolver";

    ASSERT_EQ(rodarAteEsvaziar().codigo, 0);
    conferirLinha(v1, "95,00");
    conferirLinha(v2, "96,00");
}
