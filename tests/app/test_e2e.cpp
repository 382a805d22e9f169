// The real orvane program, headless, against a test database and the SAT emulator: a day's
// queue worked off, liveness requests answered, a stop by signal in the middle of a slow sale.

#include "ProgramaTeste.h"

#include "support/DataHora.h"
#include "support/Log.h"
#include "support/Texto.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace orv;
using namespace orv::teste;
using namespace std::chrono_literals;

// Twelve sales and the liveness requests in one run, then the cancellation of the last coupon
// (the device cancels only its last sale) in a second run of the same program folder.
TEST_F(Programa, WorksOffTheQueueAndEndsWhenItIsEmpty) {
    std::vector<std::int64_t> vendas;
    for (int i = 0; i < 12; ++i)
        vendas.push_back(enfileirarVenda(
            iniVenda({TItemIni{}}, {{"fpDinheiro", std::to_string(10 + i) + ",00"}}), 500 + i));
    const auto teste1 = pedirTeste(1), teste2 = pedirTeste(1), outro = pedirTeste(2);

    auto r = rodar(pastaArgs());
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
    for (auto v : vendas)
        EXPECT_EQ(status(v), "CE") << v << " " << linha(v)["CFIRETNFC"];
    EXPECT_EQ(status(teste1), "CT");
    EXPECT_EQ(status(teste2), "CT");
    EXPECT_EQ(status(outro), "TS");
    for (const char* l : {"Orvane Ativado.", "Ambiente OffLine", "Modelo: Epson - Série: ",
                          "Respondendo aplicação remota...", "Orvane Desativado."})
        EXPECT_TRUE(contem(r.saida, l)) << l << "\n" << r.saida;
    EXPECT_TRUE(contem(r.saida, "Modelo: Epson - Série: " + kSerieSAT));
    EXPECT_FALSE(contem(r.saida, "\033[")) << "colours only on a terminal";
    // The same lines reach the day's log file.
    const std::string diario = lerArquivo(TSatLog(pasta->caminho()).arquivoLog(agora()));
    EXPECT_TRUE(contem(diario, "Orvane Ativado.") && contem(diario, "Orvane Desativado."));

    // At most five sales per four ticks: a sale is at least three seconds after the one five
    // places before it.
    std::vector<int> segundos;
    for (auto v : vendas) {
        auto l = linha(v);
        const std::string h = l["CFIHORNFC"];
        ASSERT_EQ(h.size(), 8u) << h;
        segundos.push_back(std::stoi(h.substr(0, 2)) * 3600 + std::stoi(h.substr(3, 2)) * 60 +
                           std::stoi(h.substr(6, 2)));
    }
    for (std::size_t i = 5; i < segundos.size(); ++i)
        EXPECT_GE(segundos[i] - segundos[i - 5], 3) << "venda " << i;
    conferirExatamenteUmaVez();
    // The run ended only once the backup had copied every coupon to the maker's store.
    EXPECT_EQ(lojaRemota.valor("SELECT COUNT(*) FROM ZVXMLNFE"), "12");

    // The last coupon is cancelled by the next run.
    enfileirarCancelamento(vendas.back(), "OPERADOR", "Cliente desistiu da compra");
    r = rodar(pastaArgs());
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
    EXPECT_EQ(status(vendas.back()), "CC") << linha(vendas.back())["CFIRETNFC"];
    EXPECT_EQ(status(vendas.front()), "CE");
}

TEST_F(Programa, ActivationFailureExitsOneWithTheReason) {
    escreverOrvaneIni(0);
    auto r = rodar({"--sem-janela", "--pasta", pasta->caminho()}, 30s);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_TRUE(contem(r.erro, "Ainda não foi definido o número de identificação do emissor!"))
        << r.erro;

    // A program folder that does not exist is named as such.
    r = rodar({"--sem-janela", "--pasta", pasta->caminho() + "/nao-existe"}, 30s);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_TRUE(contem(r.erro, "a pasta do programa não existe")) << r.erro;

    // A second program for an emitter already being processed is refused.
    escreverOrvaneIni(1);
    const pid_t primeiro = iniciar({"--sem-janela", "--pasta", pasta->caminho()});
    const auto fim = std::chrono::steady_clock::now() + 30s;
    while (!contem(lerArquivo(pasta->caminho() + "saida.txt"), "Orvane Ativado.") &&
           std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(100ms);
    const std::string saidaPrimeiro = pasta->caminho() + "primeiro.txt";
    std::filesystem::rename(pasta->caminho() + "saida.txt", saidaPrimeiro);
    r = rodar({"--sem-janela", "--pasta", pasta->caminho()}, 30s);
    EXPECT_EQ(r.codigo, 1) << r.saida;
    EXPECT_FALSE(r.erro.empty());
    kill(primeiro, SIGINT);
    EXPECT_EQ(esperar(primeiro, 30s).codigo, 0);

    // A run that cannot empty its queue in time ends at its limit (after the sale under way).
    falha("alvo", "venda");
    falha("atraso_ms", "5000");
    enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}), 900);
    r = rodar(
        {"--sem-janela", "--pasta", pasta->caminho(), "--ate-esvaziar", "--limite-segundos", "3"},
        30s);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_TRUE(contem(r.erro, "Tempo limite de 3 segundos")) << r.erro;
}

TEST_F(Programa, SignalDuringASlowSaleLetsItFinish) {
    falha("alvo", "venda");
    falha("atraso_ms", "3000");
    const auto v1 = enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "10,00"}}), 700);
    const auto v2 = enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "11,00"}}), 701);
    const pid_t pid =
        iniciar({"--sem-janela", "--pasta", pasta->caminho(), "--limite-segundos", "60"});
    const auto fim = std::chrono::steady_clock::now() + 30s;
    while (trim(linha(v1)["CFIENVNFC"]) != "S" && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(trim(linha(v1)["CFIENVNFC"]), "S");
    kill(pid, SIGTERM);
    auto r = esperar(pid, 60s);
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erro;
    EXPECT_EQ(status(v1), "CE") << linha(v1)["CFIRETNFC"];
    // The row after it waits for the next run.
    EXPECT_EQ(status(v2), "EN");
    EXPECT_TRUE(contem(r.saida, "Orvane Desativado."));
}

TEST_F(Programa, WithoutArgumentsSaysTheWindowIsNotBuilt) {
#ifdef ORVANE_SEM_JANELA
    auto r = rodar({}, 10s);
    EXPECT_NE(r.codigo, 0);
    EXPECT_TRUE(contem(r.erro, "--sem-janela")) << r.erro;
#else
    GTEST_SKIP() << "the program has its window";
#endif
}
