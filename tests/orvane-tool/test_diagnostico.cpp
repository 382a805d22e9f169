// orvane-tool diagnostico, run as a technician runs it, on a shop like the demo's (Vendara's
// database on the throwaway server, the emulated SAT) and on shops broken in one place each. The
// maker's stores are a server of the test's own with TLS, so a healthy shop is healthy
// throughout.

#include "BancoTeste.h"
#include "Ferramenta.h"
#include "ServidorProprio.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

using Json = nlohmann::json;
using namespace orv;
using namespace orv::teste;

namespace {

const TServidorProprio gLojas("127.0.24.2", ORVANE_PG_SH);

class ServidorDasLojas : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(gLojas.iniciar()) << "servidor próprio em " << gLojas.host();
        ASSERT_TRUE(gLojas.mudarTls("servidor"));
    }
    void TearDown() override { gLojas.parar(); }
};
[[maybe_unused]] ::testing::Environment* const gAmbiente =
    ::testing::AddGlobalTestEnvironment(new ServidorDasLojas);

// The demo's shop: its settings in a database of its own, the emulator in the program folder,
// both stores reached over verified TLS.
class Loja {
public:
    Loja() {
        escreverIniVD(pasta, banco.nome());
        banco.executar(lerArquivo(std::string(ORVANE_DEMO) + "/vendara.sql"));
        banco.executar(std::string("UPDATE ZVEDFCFI SET CFIDLLEDF = '") + SATEMU_LIB + "'");
        std::string remoto;
        for (const char* p : {"Backup", "Erros"})
            remoto += std::string(p) + "Host=" + gLojas.host() + "\r\n" + p + "Porta=" +
                      std::to_string(PG_PORTA) + "\r\n" + p + "Banco=postgres\r\n" + p +
                      "Usuario=postgres\r\n" + p + "SslModo=verify-full\r\n" + p +
                      "SslRaiz=" + gLojas.tls("ca.crt") + "\r\n";
        pasta.escrever("Orvane.ini", "[Geral]\r\nNumeroDoEmissor=1\r\n[Remoto]\r\n" + remoto);
        pasta.escrever("satemu.ini", "[dispositivo]\npasta_estado=" + pasta.caminho() +
                                         "satemu-estado\n");
    }
    // One headless run of the program on this shop (its backup off: the stores here hold no
    // tables), until the queue is empty.
    void rodarOrvane() {
        std::string ini = lerArquivo(pasta.caminho() + "Orvane.ini");
        if (ini.find("DesativaBackup=1") == std::string::npos) {
            ini.insert(ini.find("[Remoto]"), "DesativaBackup=1\r\n");
            pasta.escrever("Orvane.ini", ini);
        }
        const std::string orvane = "cd '" + pasta.caminho() + "' && '" ORVANE_PROGRAMA
                                   "' --sem-janela --pasta '" + pasta.caminho() +
                                   "' --ate-esvaziar --limite-segundos 60 >/dev/null 2>&1";
        usarEmulador();
        ASSERT_EQ(std::system(orvane.c_str()), 0);
    }
    // Programs started from now on drive this shop's emulated device.
    void usarEmulador() { ::setenv("SATEMU_INI", (pasta.caminho() + "satemu.ini").c_str(), 1); }
    Saida diagnostico(const std::string& extra = {}) {
        usarEmulador();
        return rodarFerramenta("diagnostico --pasta '" + pasta.caminho() + "' " + extra,
                               pasta.caminho());
    }

    TBancoTeste banco;
    TPastaTemp pasta;
};

std::vector<std::string> linhas(const std::string& s) {
    std::vector<std::string> r;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t f = s.find('\n', i);
        r.push_back(s.substr(i, f == std::string::npos ? std::string::npos : f - i));
        if (f == std::string::npos) break;
        i = f + 1;
    }
    return r;
}

TEST(Diagnostico, HealthyShopIsOkThroughoutAndChangesNothing) {
    Loja loja;
    const std::string antes = loja.banco.valor(
        "SELECT md5(string_agg(t::text, ',' ORDER BY t::text)) FROM ZVCCECFI t");
    const Saida s = loja.diagnostico();
    EXPECT_EQ(s.status, 0) << s.out << s.err;
    EXPECT_EQ(s.err, "");
    const std::vector<std::string> l = linhas(s.out);
    // Every check in order, each one line, all of them ok.
    const char* ordem[] = {"pasta:",          "banco:",      "emissor:",       "sat.biblioteca:",
                           "sat.resposta:",   "sat.serie:",  "saude.",         "controle:",
                           "fila:",           "fila.erros:", "fila.teste:",    "remoto.backup:",
                           "remoto.erros:",   "disco:",      "relogio:"};
    std::size_t pos = 0;
    for (const char* c : ordem) {
        while (pos < l.size() && l[pos].find(c) == std::string::npos)
            ++pos;
        EXPECT_LT(pos, l.size()) << "sem a linha " << c << " na ordem:\n" << s.out;
    }
    for (const std::string& x : l)
        EXPECT_EQ(x.rfind("ok ", 0), 0u) << x;
    EXPECT_NE(s.out.find("Vendara 3.14.210 (mínimo 3.12.168)"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("conexão criptografada"), std::string::npos) << s.out;
    // Nothing was written: no control row made, no log or coupon folder in the program folder.
    EXPECT_EQ(loja.banco.valor("SELECT md5(string_agg(t::text, ',' ORDER BY t::text)) FROM "
                               "ZVCCECFI t"),
              antes);
    EXPECT_FALSE(std::filesystem::exists(loja.pasta.caminho() + "SATCFe"));
}

TEST(Diagnostico, EachBrokenShopGetsItsLineAndExit2) {
    struct Caso {
        const char* nome;
        std::function<void(Loja&)> quebrar;
        std::string linha; // the start of the failing line
    };
    const Caso casos[] = {
        {"banco fora do ar",
         [](Loja& l) {
             // Nothing listens there: the server is down.
             l.pasta.escrever("ZVCFGCFI.INI", "[LocalDados]\r\nLOJA=127.0.24.3\\" + l.banco.nome() +
                                                  "\r\n");
         },
         "falha banco: banco 127.0.24.3/"},
        {"biblioteca ausente",
         [](Loja& l) {
             l.banco.executar("UPDATE ZVEDFCFI SET CFIDLLEDF = '/nao/existe/libsat.so'");
         },
         "falha sat.biblioteca: biblioteca do SAT /nao/existe/libsat.so não carregou"},
        {"série divergente",
         [](Loja& l) { l.banco.executar("UPDATE ZVEDFCFI SET CFISEREDF = '900004020'"); },
         "falha sat.serie: série do SAT 900004019 diferente da série cadastrada 900004020"},
        {"operação em andamento",
         [](Loja& l) {
             // The program made its table of marks at activation; then a sale marked in flight
             // that the device never ran.
             l.rodarOrvane();
             l.banco.executar("INSERT INTO ORVVOO (EMISSOR, FILA, TIPO, SESSAO, SERIE) VALUES "
                              "(1, 77, 'V', 123456, '900004019')");
         },
         "falha controle: venda da linha 77 da fila (sessão 123456) em andamento e o SAT não "
         "emitiu documento desde então"},
        {"certificado do SAT vencido",
         [](Loja& l) {
             ASSERT_EQ(std::system((std::string("'") + SATEMU_ADMIN + "' --ini '" +
                                    l.pasta.caminho() +
                                    "satemu.ini' saude certificado_vencimento=-1 >/dev/null")
                                       .c_str()),
                       0);
         },
         "falha saude.CERTIFICADO_VENCIDO: "},
        {"cupom emitido e não gravado",
         [](Loja& l) {
             // A sale issued by the program; then its mark as a crash between the device's
             // answer and the database's commit leaves it.
             ASSERT_EQ(rodarFerramenta("fila --pasta '" + l.pasta.caminho() + "' venda '" +
                                           ORVANE_DEMO + "/vendas/01-PED-1001.ini' --emissor 1 "
                                           "--origem PED --operacao 1001 --loja 1 --serie "
                                           "900004019",
                                       l.pasta.caminho())
                           .status,
                       0);
             l.rodarOrvane();
             ASSERT_EQ(l.banco.valor("SELECT CFIPRCNFC FROM ZVNFCCFI"), "CE");
             l.banco.executar("INSERT INTO ORVVOO (EMISSOR, FILA, TIPO, SESSAO, SERIE) SELECT 1, "
                              "SR_RECNO, 'V', 654321, '900004019' FROM ZVNFCCFI");
         },
         "falha controle: recuperação pendente: venda da linha "},
        {"loja remota recusa o certificado",
         [](Loja& l) {
             std::string ini = lerArquivo(l.pasta.caminho() + "Orvane.ini");
             ini.replace(ini.find("ca.crt"), 6, "outra_ca.crt");
             l.pasta.escrever("Orvane.ini", ini);
         },
         "falha remoto.backup: loja de backup dos cupons " + gLojas.host()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Loja loja;
        c.quebrar(loja);
        const Saida s = loja.diagnostico();
        EXPECT_EQ(s.status, 2) << s.out << s.err;
        bool achou = false;
        for (const std::string& x : linhas(s.out))
            if (x.rfind(c.linha, 0) == 0) {
                achou = true;
                // The fix is said on the same line.
                EXPECT_NE(x.find(" — o que fazer: "), std::string::npos) << x;
            }
        EXPECT_TRUE(achou) << "esperada: " << c.linha << "\n" << s.out;
    }
}

TEST(Diagnostico, QueueThatDoesNotMoveIsWarnedNotFailed) {
    Loja loja;
    loja.banco.executar(
        "INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFIORINFC, CFIOPENFC, CFIRETNFC) "
        "VALUES ('SAT', 1, 'ER', 'PED', 1001, '1999 - Rejeicao: CPF invalido'), "
        "('SAT', 1, 'EN', 'PED', 1002, ''), ('SAT', 1, 'EN', 'FCO', 7, ''), "
        "('SAT', 1, 'TS', '', 0, ''), ('SAT', 2, 'EN', 'PED', 9, ''), ('SAT', 2, 'TS', '', 0, '')");
    const Saida s = loja.diagnostico();
    EXPECT_EQ(s.status, 0) << s.out << s.err;
    for (const std::string linha :
         {"aviso fila: 2 operação(ões) esperando; a mais antiga é o registro ",
          "aviso fila.erros: 1 operação(ões) em ER; últimas: PED-1001: 1999 - Rejeicao: CPF "
          "invalido — o que fazer: ",
          "aviso fila.teste: 1 pedido(s) de teste do Vendara sem resposta — o que fazer: "})
        EXPECT_NE(s.out.find("\n" + linha), std::string::npos) << linha << "\n" << s.out;
    EXPECT_NE(s.out.find("(venda PED-1002)"), std::string::npos) << s.out;
}

// The program reads desenv.set in its own folder (where a shop starts it); the diagnosis finds
// the same stores wherever the technician runs it from.
TEST(Diagnostico, DevelopmentMarkerOfTheProgramFolderChoosesTheLocalBackupStore) {
    Loja loja;
    std::string ini = lerArquivo(loja.pasta.caminho() + "Orvane.ini");
    const std::size_t de = ini.find("BackupHost="), ate = ini.find("Erros");
    ini.replace(de, ate - de, "BackupBanco=postgres\r\n");
    loja.pasta.escrever("Orvane.ini", ini);
    loja.pasta.escrever("desenv.set", "");
    const Saida s = loja.diagnostico();
    EXPECT_EQ(s.status, 0) << s.out << s.err;
    EXPECT_NE(s.out.find("\naviso remoto.backup: loja de backup dos cupons 127.0.0.1:1987/postgres "
                         "alcançada"),
              std::string::npos)
        << s.out;
}

TEST(Diagnostico, JsonHasTheSameChecksForScripts) {
    Loja loja;
    loja.banco.executar("UPDATE ZVEDFCFI SET CFISEREDF = '900004020'");
    const Saida texto = loja.diagnostico();
    const Saida s = loja.diagnostico("--json");
    EXPECT_EQ(s.status, 2) << s.err;
    const Json j = Json::parse(s.out);
    EXPECT_EQ(j["resultado"], "falha");
    EXPECT_EQ(j["pasta"], loja.pasta.caminho());
    ASSERT_TRUE(j["verificacoes"].is_array());
    EXPECT_EQ(j["verificacoes"].size(), linhas(texto.out).size());
    for (const Json& v : j["verificacoes"]) {
        EXPECT_EQ(v.size(), 4u) << v.dump();
        for (const char* k : {"codigo", "nivel", "texto", "acao"})
            EXPECT_TRUE(v[k].is_string()) << k << " " << v.dump();
        const std::string n = v["nivel"];
        EXPECT_TRUE(n == "ok" || n == "aviso" || n == "falha") << n;
        if (v["codigo"] == "sat.serie") {
            EXPECT_EQ(n, "falha");
            EXPECT_NE(v["acao"].get<std::string>().find("série"), std::string::npos);
        }
    }
}

TEST(Diagnostico, BadInputIsExit1) {
    TPastaTemp p;
    const Saida s = rodarFerramenta("diagnostico --pasta /nao/existe", p.caminho());
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("--pasta /nao/existe: pasta não encontrada"), std::string::npos) << s.err;
}

} // namespace
