// Two checkouts sharing one SAT: two orvane programs, emitters 1 and 2 of one shop, run at the
// same time on the same emulated device. Each issues its own rows, each exactly once, and the
// device's documents are exactly the rows' coupons.

#include "Emissores.h"

#include "support/Texto.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace orv;
using namespace orv::teste;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST_F(Programa, TwoEmittersOnOneDeviceEachIssueTheirOwnRowsOnce) {
    escreverOrvaneIni(1, "DesativaBackup=1\r\n");
    std::vector<TEmissor> emissores;
    emissores.emplace_back();
    emissores.back().pasta = pasta->caminho();
    emissores.push_back(novoEmissor(*banco, pasta->caminho(), 2));

    // The same operation numbers at both checkouts, each sale tagged with its row.
    std::map<std::int64_t, std::pair<int, std::string>> vendas; // recno -> emitter, tag
    for (int i = 0; i < 8; ++i)
        for (int emissor : {1, 2}) {
            const std::string tag = "CAIXA" + std::to_string(emissor) + "-" + std::to_string(i);
            const std::string valor = std::to_string(10 + i) + "," + std::to_string(10 + emissor);
            const auto recno = enfileirarVendaDe(
                *banco, emissor, 1, kSerieSAT,
                iniVenda({TItemIni{"7890000000017", "CAMISETA BASICA", "1", valor, "", ""}},
                         {{"fpDinheiro", valor}}) +
                    "[Informacoes]\r\nInfAdic_infCpl=" + tag + "\r\n",
                700 + i);
            vendas[recno] = {emissor, tag};
        }
    // A device slow enough that the two programs' commands meet.
    falha("alvo", "fiscal");
    falha("atraso_ms", "120");

    for (auto& e : emissores)
        iniciarEmissor(e, 150);
    for (auto& e : emissores) {
        int status = 0;
        const auto fim = std::chrono::steady_clock::now() + 180s;
        while (waitpid(e.pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < fim)
            std::this_thread::sleep_for(50ms);
        if (std::chrono::steady_clock::now() >= fim) kill(e.pid, SIGKILL), waitpid(e.pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "emissor " << e.numero << "\n" << e.saida();
        e.pid = -1;
    }

    // The device's documents, by tag.
    const std::string exportados = pasta->caminho() + "exportados";
    ASSERT_TRUE(exportarDocumentos(iniEmulador, exportados));
    std::map<std::string, std::vector<std::string>> porTag;
    for (const auto& f : fs::directory_iterator(exportados)) {
        const std::string nome = f.path().filename().string();
        if (nome.rfind("AD", 0) != 0 || nome.rfind("ADC", 0) == 0) continue;
        porTag[entre(lerArquivo(f.path().string()), "<infCpl>", "</infCpl>")].push_back(
            nome.substr(2, 44));
    }
    ASSERT_EQ(porTag.size(), vendas.size());

    std::map<int, std::set<std::string>> chavesDoEmissor;
    for (const auto& [recno, v] : vendas) {
        SCOPED_TRACE(v.second);
        const auto& cupons = porTag[v.second];
        ASSERT_EQ(cupons.size(), 1u);
        auto l = linha(recno);
        EXPECT_EQ(trim(l["CFIPRCNFC"]), "CE") << l["CFIRETNFC"];
        EXPECT_EQ(trim(l["CFICHVNFC"]), cupons[0]);
        chavesDoEmissor[v.first].insert(cupons[0]);
    }
    // Each program saved the coupons of its own rows, and only those.
    for (const auto& e : emissores) {
        std::set<std::string> salvas;
        for (const auto& f : fs::recursive_directory_iterator(e.pasta + "SATCFe")) {
            const std::string nome = f.path().filename().string();
            if (f.path().parent_path().filename() == "Enviados" && nome.rfind("AD", 0) == 0)
                salvas.insert(nome.substr(2, 44));
        }
        EXPECT_EQ(salvas, chavesDoEmissor[e.numero]) << "emissor " << e.numero;
        const std::string cmd = std::string("'") + ORVANE_TOOL + "' fila --pasta '" + e.pasta +
                                "' conciliar --documentos '" + exportados + "' > '" + e.pasta +
                                "conciliar.txt' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << lerArquivo(e.pasta + "conciliar.txt");
    }
    conferirExatamenteUmaVez();
}
