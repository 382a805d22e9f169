// The maker's stores over TLS. A server of the test's own with certificates made by the test; TLS
// is switched on and off by reloading the server's settings, so one server plays every store.

#include "workers/Backup.h"
#include "workers/EnviaErro.h"

#include "AmbienteRemoto.h"
#include "ServidorProprio.h"
#include "db/SqlTexto.h"
#include "support/Substituicoes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>


using namespace orv;
using namespace orv::teste;

namespace {

// The server object is built during static initialization but started only by the global
// environment below. kHost copies its address once, so every ini key and expected log line in this
// file uses the same host.
const TServidorProprio gServidor("127.0.24.1", ORVANE_PG_SH);
const std::string kHost = gServidor.host();

// Registered as a gtest global environment. SetUp runs once before any test: it starts the server
// and sets ORVANE_PG_TESTE_HOST to its address, replacing any earlier value because the third
// argument is 1. TearDown stops the server after the last test.
class ServidorTls : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(gServidor.iniciar()) << "servidor próprio em " << kHost;
        setenv("ORVANE_PG_TESTE_HOST", kHost.c_str(), 1);
    }
    void TearDown() override { gServidor.parar(); }
};
// AddGlobalTestEnvironment takes ownership of the new object. The pointer is kept only so the
// registration runs during static initialization, before main.
[[maybe_unused]] ::testing::Environment* const gAmbiente =
    ::testing::AddGlobalTestEnvironment(new ServidorTls);

// Joins every logged line, dropping its color, one line each. It is used only as the failure
// message of the expectations, so a failing case prints the whole log.
std::string texto(const TLogMemoria& v) {
    std::string t;
    for (const auto& [linha, cor] : v.registro)
        t += linha + "\n";
    return t;
}

std::string venda() {
    return lerDado("cfe_autorizado.xml");
}

class RemotoTls : public ::testing::Test {
protected:
    // An empty certificate name switches TLS off, as in Caso::certificado. A failed reload is a
    // fatal failure that returns only from this helper.
    void tls(const std::string& cert) { ASSERT_TRUE(gServidor.mudarTls(cert)); }
    // Both stores on this test's server, with the TLS keys given.
    void apontar(const std::string& modo, const std::string& raiz) {
        // For each prefix the keys come out as BackupHost=, BackupPorta=, BackupBanco= and
        // BackupUsuario=postgres, then the same with Erros, each ending in CRLF. SslModo and
        // SslRaiz are written only when non-empty, so the default cases leave them out.
        std::string chaves;
        for (const char* p : {"Backup", "Erros"}) {
            chaves += std::string(p) + "Host=" + kHost + "\r\n" + p + "Porta=" +
                      std::to_string(PG_PORTA) + "\r\n" + p + "Banco=" + a.remoto.nome() +
                      "\r\n" + p + "Usuario=postgres\r\n";
            if (!modo.empty()) chaves += std::string(p) + "SslModo=" + modo + "\r\n";
            if (!raiz.empty()) chaves += std::string(p) + "SslRaiz=" + raiz + "\r\n";
        }
        // The whole Orvane.ini is rewritten on each call, so no key from the previous case
        // survives into the next.
        a.pasta.escrever("Orvane.ini", "[Geral]\r\nECF=1\r\n[Remoto]\r\n" + chaves);
    }
    // Queues one authorized sale with CFIBK1NFC 'E' and returns its SR_RECNO from RETURNING, so
    // the case can read back that row's mark after the pass.
    int fila() {
        return std::stoi(a.vendara.valor(
            "INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFIXMLNFC, CFIBK1NFC) VALUES "
            "('SAT', 1, 'CE', " +
            sqlTexto(trocarEspeciais(venda(), 0)) + ", 'E') RETURNING SR_RECNO"));
    }

    // gtest builds a new fixture for each TEST_F, so each test starts from a fresh environment.
    TAmbienteRemoto a;
};

TEST_F(RemotoTls, ModesAgainstServersWithAndWithoutTls) {
    struct Caso {
        const char* nome;
        std::string certificado; // empty: TLS off
        std::string modo, raiz;
        // When true, the test also opens its own session and expects the server to report it as
        // TLS.
        bool cifrada;       // reached, and over TLS
        // When non-empty, the connection must fail, and this text must appear exactly once in the
        // log.
        std::string recusa; // reached not: what the log line says
    };
    const std::string ca = gServidor.tls("ca.crt");
    const Caso casos[] = {
        {"padrão, servidor sem TLS", "", "", "", false, ""},
        {"padrão, servidor com TLS", "servidor", "", "", true, ""},
        {"require, servidor sem TLS", "", "require", "", false,
         "server does not support SSL, but SSL was required"},
        {"verify-full, certificado certo", "servidor", "verify-full", ca, true, ""},
        {"verify-full, raiz relativa à pasta", "servidor", "verify-full", "raiz.crt", true, ""},
        {"verify-full, certificado de outra CA", "servidor", "verify-full",
         gServidor.tls("outra_ca.crt"), false, "certificate verify failed"},
        {"verify-full, certificado de outro endereço", "outro_nome", "verify-full", ca, false,
         "does not match host name"},
        {"disable, servidor com TLS", "servidor", "disable", "", false, ""},
    };
    // Copies the CA into the program folder as raiz.crt. The case whose SslRaiz is the bare name
    // "raiz.crt" then passes only if a relative root is resolved against that folder.
    std::ifstream f(ca, std::ios::binary);
    a.pasta.escrever("raiz.crt", std::string(std::istreambuf_iterator<char>(f), {}));
    // Each case reloads the server's TLS, rewrites the ini and clears the log before queuing its
    // sale. That way the counts of 1 below refer to this case alone.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        tls(c.certificado);
        apontar(c.modo, c.raiz);
        a.view.registro.clear();
        const int recno = fila();
        TBackupXML backup(a.amb);
        backup.Sincronizar();
        const std::string marca =
            a.vendara.valor("SELECT CFIBK1NFC FROM ZVNFCCFI WHERE SR_RECNO = " +
                            std::to_string(recno));
        // Refused case. The sale keeps 'E', and exactly one line must name host, port, database
        // and SslModo together with the reason. The mark is then reset to ' ' so later cases do
        // not send this sale again.
        if (!c.recusa.empty()) {
            EXPECT_EQ(marca, "E") << "o cupom espera a próxima passagem";
            EXPECT_EQ(a.view.contar("Erro: SQL Error: conexão criptografada com " + kHost + ":" +
                                    std::to_string(PG_PORTA) + "/" + a.remoto.nome() +
                                    " recusada (SslModo=" + c.modo + "): "),
                      1)
                << texto(a.view);
            EXPECT_EQ(a.view.contar(c.recusa), 1) << texto(a.view);
            a.vendara.executar("UPDATE ZVNFCCFI SET CFIBK1NFC = ' ' WHERE SR_RECNO = " +
                               std::to_string(recno));
            continue;
        }
        // ' ' is the mark the sale carries after a successful send.
        EXPECT_EQ(marca, " ") << texto(a.view);
        // The server sees the session as the program makes it.
        const TRemotos r = lerRemotos(a.pasta.caminho() + "Orvane.ini", false);
        TConexao conexao;
        conectarRemoto(conexao, r.backup);
        EXPECT_EQ(conexao.Criptografada(), c.cifrada);
        TConsulta q(&conexao);
        q.SQL = "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()";
        q.Open();
        // pg_stat_ssl is the server's own view of this backend. PostgreSQL prints booleans as t or
        // f.
        EXPECT_EQ(q.FieldByName("ssl").AsString(), c.cifrada ? "t" : "f");
    }
}

TEST_F(RemotoTls, EachStoreTellsOncePerRunWhetherItIsEncrypted) {
    // The public address is asked of a port where nobody listens: the report goes without it.
    setenv("ORVANE_URL_IP", ("http://" + kHost + ":9/json").c_str(), 1);
    // With TLS off, the first report must say the connection is unencrypted.
    tls("");
    apontar("", "");
    TBackupXML backup(a.amb);
    // Three passes on one backup object send three sales. Only one backup report line is expected,
    // not one per pass.
    for (int i = 0; i < 3; ++i) {
        fila();
        backup.Sincronizar();
    }
    // Two error records over two passes of one TErroLocal must also produce a single erros report
    // line.
    a.vendara.executar("INSERT INTO ZVODECFI (CFIPRCODE, CFIORIODE, CFIOPEODE, CFITIPODE, "
                       "CFISERODE, CFIINFODE) VALUES ('EME', 'PED', 1, 'SAT', '1', 'x'), "
                       "('EME', 'PED', 2, 'SAT', '1', 'y')");
    TErroLocal erros(a.amb);
    erros.Sincronizar();
    erros.Sincronizar();
    EXPECT_EQ(a.contarRemoto("ZVXMLNFE"), 3);
    EXPECT_EQ(a.contarRemoto("ZVERROS"), 2);
    EXPECT_EQ(a.view.contar("Loja remota de backup (" + kHost + ":" + std::to_string(PG_PORTA) +
                            "/" + a.remoto.nome() + "): conexão SEM criptografia"),
              1)
        << texto(a.view);
    EXPECT_EQ(a.view.contar("Loja remota de erros ("), 1) << texto(a.view);

    // The store turns TLS on: said once more, now encrypted.
    tls("servidor");
    fila();
    backup.Sincronizar();
    backup.Sincronizar();
    EXPECT_EQ(a.view.contar("Loja remota de backup (" + kHost), 2) << texto(a.view);
    EXPECT_EQ(a.view.contar("): conexão criptografada."), 1) << texto(a.view);
}

} // namespace
