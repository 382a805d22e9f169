// The database server dies mid-run: with sales flowing, Vendara's PostgreSQL server is shut down
// at once (as a crash would) for 30 seconds and started again. The program keeps running, says
// that it lost and regained the connection, and every row ends CE, CC or ER with a reason, with
// nothing half-written.
//
// The server stopped is one of the test's own (scripts/pg.sh on 127.0.0.2:1987, a folder of its
// own): the shared test server on 127.0.0.1 serves every other test meanwhile.

#include "ProgramaTeste.h"
#include "ServidorProprio.h"

#include "support/Texto.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace orv;
using namespace orv::teste;
using namespace std::chrono_literals;

namespace {

ServidorProprio* const gServidor = servidorProprio("127.0.0.2");
int pgsh(const std::string& comando) {
    return gServidor->pgsh(comando);
}

class BancoFora : public Programa {
protected:
    void SetUp() override {
        Programa::SetUp();
        // A commit the server acknowledged must survive its crash, as on a shop's server.
        banco->executar("ALTER SYSTEM SET synchronous_commit = on");
        banco->valor("SELECT pg_reload_conf()");
        escreverOrvaneIni(1, "DesativaBackup=1\r\n");
    }
    void reconectar() {
        banco->conexao().Disconnect();
        banco->conexao().Connect();
    }
};

} // namespace

TEST_F(BancoFora, ProgramOutlivesAThirtySecondOutageAndNothingIsHalfWritten) {
    // Sales of orders that Vendara keeps, so that the order updates can be checked too.
    std::vector<std::int64_t> vendas;
    for (int i = 0; i < 24; ++i) {
        const int pedido = 3000 + i;
        banco->executar("INSERT INTO ZVPEDCFI ( CFICODPED, CFINLJPED, CFISTAPED, CFISTOPED ) "
                        "VALUES ( " +
                        std::to_string(pedido) + ", 1, 'Reser', '' )");
        vendas.push_back(enfileirarVenda(
            iniVenda({TItemIni{}, TItemIni{"7890000000024", "BERMUDA", "2", "15,00", "", ""}},
                     {{"fpDinheiro", std::to_string(40 + i) + ",00"}}),
            pedido));
    }
    falha("alvo", "venda");
    falha("atraso_ms", "250");

    const pid_t pid = iniciar({"--sem-janela", "--pasta", pasta->caminho(), "--ate-esvaziar",
                               "--limite-segundos", "150"});
    auto emitidas = [&] {
        return std::stoi(valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CE'"));
    };
    const auto fim = std::chrono::steady_clock::now() + 60s;
    while (emitidas() < 3 && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(emitidas(), 3) << lerArquivo(pasta->caminho() + "saida.txt");

    ASSERT_EQ(pgsh("derrubar"), 0);
    const auto linhasAntes = lerArquivo(pasta->caminho() + "saida.txt").size();
    std::this_thread::sleep_for(30s);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "o programa parou com o banco fora do ar";
    ASSERT_EQ(pgsh("start"), 0);
    reconectar();

    auto r = esperar(pid, 150s);
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erro;
    const std::string depois = r.saida.substr(std::min(linhasAntes, r.saida.size()));
    // The lost connection is logged (the queue read fails), and the regained one.
    EXPECT_TRUE(contem(depois, "Banco de dados reconectado.")) << depois;
    EXPECT_TRUE(contem(depois, "SQL Error")) << depois;

    // Every row ended, and an error says why.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC NOT IN ( 'CE', 'CC', 'ER' )"),
              "0");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'ER' AND "
                    "TRIM( COALESCE( CFIRETNFC, '' ) ) = ''"),
              "0");
    // Nothing half-written: a CE row has its items and its order; items and orders have their
    // CE row.
    for (auto v : vendas) {
        auto l = linha(v);
        if (trim(l["CFIPRCNFC"]) != "CE") continue;
        const std::string cupom = l["CFINCFNFC"];
        EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVICFCFI WHERE CFINCFICF = " + cupom +
                        " AND CFIOPEICF = " + l["CFIOPENFC"]),
                  "2")
            << "itens da venda " << v;
        EXPECT_EQ(valor("SELECT CFINCFPED FROM ZVPEDCFI WHERE CFICODPED = " + l["CFIOPENFC"]),
                  cupom)
            << "pedido da venda " << v;
    }
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ZVICFCFI i WHERE NOT EXISTS ( SELECT 1 FROM ZVNFCCFI "
                    "n WHERE n.CFIPRCNFC = 'CE' AND n.CFINCFNFC = i.CFINCFICF AND n.CFIOPENFC = "
                    "i.CFIOPEICF )"),
              "0");
    EXPECT_EQ(
        valor(
            "SELECT COUNT(*) FROM ZVPEDCFI p WHERE COALESCE( CFINCFPED, 0 ) <> 0 AND NOT EXISTS ( "
            "SELECT 1 FROM ZVNFCCFI n WHERE n.CFIPRCNFC = 'CE' AND n.CFINCFNFC = "
            "p.CFINCFPED AND n.CFIOPENFC = p.CFICODPED )"),
        "0");
    // And every coupon of the device sits in exactly one row.
    conferirExatamenteUmaVez();
    {
        // What the log said about the connection, for whoever reads the run.
        std::istringstream in(depois);
        int n = 0;
        for (std::string l; std::getline(in, l) && n < 6;)
            if (contem(l, "SQL Error") || contem(l, "conectado"))
                std::cout << "  " << l << "\n", ++n;
    }
    std::cout << "vendas " << vendas.size() << ", CE " << emitidas() << ", ER "
              << valor("SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'ER'") << ", cupons "
              << emitidos().size() << std::endl;
}
