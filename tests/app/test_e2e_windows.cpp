// The shops' program: the 32-bit Windows build of orvane, headless under Wine, on a shop of the
// fiscal scenario. Its stdcall binding loads the forwarding DLL, whose Linux server drives this
// test's emulator, so the run is judged as the Linux runs are: by the rows, the files and the
// emulator's own record. Texts cross to the device and back in Windows-1252.

#include "ProgramaTeste.h"

#include "support/Texto.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace orv;
using namespace orv::teste;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The host's "/" is drive Z: under Wine.
std::string caminhoWindows(const std::string& unix) {
    return "Z:" + substituirTudo(unix, "/", "\\");
}

class ProgramaWindows : public Programa {
protected:
    void SetUp() override {
        Programa::SetUp();
        programa = {"wine", ORVANE_WIN_EXE};
        // The maker's DLL with the stdcall exports (any brand but the cdecl one), texts in the
        // system's 8-bit page, and a device that answers in it.
        banco->executar("UPDATE ZVEDFCFI SET CFIMODEDF = '1', CFIUT8EDF = 'N', CFIDLLEDF = '" +
                        caminhoWindows(PONTE_DLL) + "'");
        dispositivo("codigo_pagina", "WINDOWS-1252");
        iniciarPonte();
    }
    void TearDown() override {
        if (fPonte > 0) {
            kill(fPonte, SIGTERM);
            waitpid(fPonte, nullptr, 0);
        }
        Programa::TearDown();
    }

    // The server of the forwarding DLL on a free loopback port, with this shop's emulator
    // (SATEMU_INI of the scenario); the DLL finds it through SATEMU_PONTE.
    void iniciarPonte() {
        const std::string ini = pasta->caminho() + "ponte.ini";
        fPonte = fork();
        if (fPonte == 0) {
            const int o = ::open((pasta->caminho() + "ponte.txt").c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(o, 2);
            execl(PONTE_SERVIDOR, PONTE_SERVIDOR, "--porta", "0", "--escrever-ini", ini.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto fim = std::chrono::steady_clock::now() + 30s;
        std::string porta;
        while (porta.empty() && std::chrono::steady_clock::now() < fim) {
            std::ifstream f(ini);
            for (std::string l; std::getline(f, l);)
                if (l.starts_with("porta=")) porta = trim(l.substr(6));
            if (porta.empty()) std::this_thread::sleep_for(50ms);
        }
        ASSERT_FALSE(porta.empty()) << lerArquivo(pasta->caminho() + "ponte.txt");
        setenv("SATEMU_PONTE", ("127.0.0.1:" + porta).c_str(), 1);
    }
    std::vector<std::string> argsWindows() {
        return {"--sem-janela",   "--pasta",           caminhoWindows(pasta->caminho()),
                "--ate-esvaziar", "--limite-segundos", "200"};
    }

    pid_t fPonte = -1;
};

// Sales (one with accented text) and a liveness request in a first run; then a sale the device
// refuses and the cancellation of the last coupon in a second.
TEST_F(ProgramaWindows, IssuesRefusesCancelsAndAnswers) {
    TItemIni acucar;
    acucar.xProd = "AÇÚCAR CRISTAL Nº 1";
    std::vector<std::int64_t> vendas;
    vendas.push_back(enfileirarVenda(iniVenda({acucar}, {{"fpDinheiro", "10,00"}}), 800));
    for (int i = 1; i < 3; ++i)
        vendas.push_back(enfileirarVenda(
            iniVenda({TItemIni{}}, {{"fpDinheiro", std::to_string(10 + i) + ",00"}}), 800 + i));
    const auto teste = pedirTeste(1);

    auto r = rodar(argsWindows(), 300s);
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
    for (auto v : vendas)
        EXPECT_EQ(status(v), "CE") << v << " " << linha(v)["CFIRETNFC"];
    EXPECT_EQ(status(teste), "CT");
    EXPECT_TRUE(contem(r.saida, "Orvane Ativado.")) << r.saida;
    EXPECT_TRUE(contem(r.saida, "Orvane Desativado.")) << r.saida;
    // The accented name of the sale's INI reached the coupon as the system writes product names.
    const std::string xml = linha(vendas[0])["CFIXMLNFC"];
    const auto inicio = xml.find("<xProd>"), fim = xml.find("</xProd>");
    ASSERT_TRUE(inicio != std::string::npos && fim != std::string::npos) << xml;
    EXPECT_EQ(xml.substr(inicio + 7, fim - inicio - 7), "ACUCAR CRISTAL N 1");
    // The authorised coupons on disk, in the program folder's SATCFe tree.
    int xmls = 0;
    for (const auto& e : fs::recursive_directory_iterator(pasta->caminho() + "SATCFe"))
        xmls += e.is_regular_file() && e.path().extension() == ".xml";
    EXPECT_GE(xmls, 3);
    EXPECT_EQ(lojaRemota.valor("SELECT COUNT(*) FROM ZVXMLNFE"), "3");

    falha("rejeitar_vendas", "1");
    falha("rejeitar_codigo", "1207");
    const auto recusada = enfileirarVenda(iniVenda({TItemIni{}}, {{"fpDinheiro", "20,00"}}), 900);
    enfileirarCancelamento(vendas.back(), "OPERADOR", "Cliente desistiu da compra");
    r = rodar(argsWindows(), 300s);
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erro;
    EXPECT_EQ(status(recusada), "ER");
    EXPECT_TRUE(
        contem(linha(recusada)["CFIRETNFC"], "6010 - ERRO: Rejeicao: CNPJ do emitente invalido"))
        << linha(recusada)["CFIRETNFC"];
    EXPECT_EQ(status(vendas.back()), "CC") << linha(vendas.back())["CFIRETNFC"];
    EXPECT_EQ(status(vendas.front()), "CE");
    conferirExatamenteUmaVez();
}

} // namespace
