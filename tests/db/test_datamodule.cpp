/*
 * Runs the data module against a real test database, covering several areas: reading the program
 * folder's ini into host, database and password; the connection states and log lines of select and
 * update calls; retrying once after the server ends a session; the all-or-nothing behaviour of
 * multi-statement updates; and the helpers that read configuration rows, fiscal fields and single
 * values. Each test owns an Ambiente whose in-memory log keeps every screen line and its colour,
 * so expectations check exactly which messages appeared. The fixture writes the ini for a freshly
 * cloned database and reads it before each test body runs.
 */
#include "db/DataModule.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "BancoTeste.h"

using namespace orv;
using namespace orv::teste;

namespace {

// A program folder with ZVCFGCFI.INI, a log that keeps its lines, and the data module.
struct Ambiente {
    // Declaration order is construction order: the folder exists before the log is pointed at its
    // path, and the log exists before the data module that writes to it is built.
    TPastaTemp pasta;
    TLogMemoria tela;
    TSatLog log{pasta.caminho(), &tela};
    TOrvane_DataModule dm{log, pasta.caminho()};
};

// The database member is declared before the environment, so it is built first and destroyed last,
// and banco.nome() is valid when SetUp writes the ini.
class DataModule : public ::testing::Test {
protected:
    TBancoTeste banco;
    Ambiente a;

    // ASSERT_TRUE here stops the test before its body if the freshly written ini cannot be read,
    // so no body runs with empty host or database fields.
    void SetUp() override {
        escreverIniVD(a.pasta, banco.nome());
        ASSERT_TRUE(a.dm.lerIniVD());
    }
};

} // namespace

// Each case writes its own LOJA line and optional SenhaSegura key. For example, a LOJA of srv\db
// (one backslash) splits at the backslash into host srv and database db and reads successfully,
// while a value with no backslash leaves host empty, puts the whole text in banco and fails.
TEST(LerIniVD, LocalEsenha) {
    const struct {
        const char* nome;
        const char* loja;
        const char* senhaSegura; // nullptr: key absent
        bool resultado;
        const char* host;
        const char* banco;
        std::string_view senha;
    } casos[] = {
        {"com_comentario", "192.168.0.5\\loja01|qualquer coisa", nullptr, true, "192.168.0.5",
         "loja01", TOrvane_DataModule::SENHA_PADRAO},
        {"barras_dobradas_somem", "server\\\\base", "Nao", false, "", "serverbase",
         TOrvane_DataModule::SENHA_PADRAO},
        {"tres_barras", "srv\\\\\\db", "SIM", true, "srv", "db", TOrvane_DataModule::SENHA_SEGURA},
        {"senha_segura_minusculas", "srv\\db", "sim", true, "srv", "db",
         TOrvane_DataModule::SENHA_SEGURA},
        {"senha_outra", "srv\\db", "S", true, "srv", "db", TOrvane_DataModule::SENHA_PADRAO},
        {"sem_barra", "somentebanco", "Nao", false, "", "somentebanco",
         TOrvane_DataModule::SENHA_PADRAO},
        {"sem_loja", "", "Nao", false, "", "", TOrvane_DataModule::SENHA_PADRAO},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // A fresh environment per case: a failed read keeps fields from an earlier read, as
        // ArquivoAusente shows, so sharing one would let a case pass on another case's values.
        Ambiente a;
        std::string ini = "[LocalDados]\nLOJA=" + std::string(c.loja) + "\n";
        // Only the text sim, in any letter case, selects SENHA_SEGURA; S, Nao or a missing key all
        // leave the default password.
        if (c.senhaSegura) ini += "[ModoSistema]\nSenhaSegura=" + std::string(c.senhaSegura) + "\n";
        a.pasta.escrever("ZVCFGCFI.INI", ini);
        EXPECT_EQ(a.dm.lerIniVD(), c.resultado);
        EXPECT_EQ(a.dm.host, c.host);
        EXPECT_EQ(a.dm.banco, c.banco);
        EXPECT_EQ(a.dm.senha, c.senha);
        // A successful read writes nothing to the screen, and a failed one writes exactly one
        // line, in red.
        if (c.resultado) {
            EXPECT_TRUE(a.tela.mensagens.empty());
        } else {
            ASSERT_EQ(a.tela.mensagens.size(), 1u);
            EXPECT_EQ(a.tela.mensagens[0], "Não é possível conectar no banco de dados!");
            EXPECT_EQ(a.tela.cor("Não é possível conectar"), clRed);
        }
    }
}

TEST(LerIniVD, ArquivoAusente) {
    Ambiente a;
    EXPECT_FALSE(a.dm.lerIniVD());
    // Nothing read before either: both messages.
    EXPECT_EQ(a.tela.mensagens,
              (std::vector<std::string>{"Não foi possível encontrar o arquivo ZVCFGCFI.INI!",
                                        "Não é possível conectar no banco de dados!"}));

    // With a location read earlier, only the missing file is reported.
    a.pasta.escrever("ZVCFGCFI.INI", "[LocalDados]\nLOJA=srv\\db\n");
    ASSERT_TRUE(a.dm.lerIniVD());
    std::filesystem::remove(a.pasta.caminho() + "ZVCFGCFI.INI");
    // Cleared so that only the lines from the second, failing read are compared.
    a.tela.mensagens.clear();
    EXPECT_FALSE(a.dm.lerIniVD());
    EXPECT_EQ(a.tela.mensagens,
              (std::vector<std::string>{"Não foi possível encontrar o arquivo ZVCFGCFI.INI!"}));
    // The host from the earlier successful read survives the failed read.
    EXPECT_EQ(a.dm.host, "srv");
}

TEST_F(DataModule, EstadosDaConexaoEAsLinhasDoLog) {
    std::string sql = "SELECT 1 AS UM", erro;
    // With the last argument true, the text is rewritten in place with the encoding statement in
    // front, which is what the next expectation sees.
    ASSERT_TRUE(a.dm.fisSqlSelect(a.dm.qryServer, sql, erro, true)) << erro;
    EXPECT_EQ(a.dm.estadoConexao, ESTADO_CONECTADO);
    EXPECT_EQ(sql, "SET CLIENT_ENCODING='WIN1252';SELECT 1 AS UM");
    // Only the first opening of the connection logs the green connected line.
    EXPECT_EQ(a.tela.contar("Banco de dados conectado."), 1);
    EXPECT_EQ(a.tela.cor("Banco de dados conectado."), clGreen);

    sql = "SELECT 2 AS DOIS";
    // With false, the text is left as given, and the already-open connection moves the state to
    // ESTADO_JA_ABERTA.
    ASSERT_TRUE(a.dm.fisSqlSelect(a.dm.qryServer, sql, erro, false)) << erro;
    EXPECT_EQ(sql, "SELECT 2 AS DOIS");
    EXPECT_EQ(a.dm.estadoConexao, ESTADO_JA_ABERTA);
    EXPECT_EQ(a.dm.qryServer.FieldByName("DOIS").AsInteger(), 2);

    // A change statement connects on its own: the state moves to "later connection", and the
    // select connection that is still open logs nothing.
    ASSERT_TRUE(a.dm.fisSqlUpdate("INSERT INTO ZVCFGCFI (CFICMPCFG) VALUES ('CFIXXXCFG')", erro))
        << erro;
    EXPECT_EQ(a.dm.estadoConexao, ESTADO_RECONECTADO);
    sql = "SELECT 3";
    ASSERT_TRUE(a.dm.fisSqlSelect(a.dm.qryServer, sql, erro, true)) << erro;
    // Still only the line from the first connection: neither the update's own connection nor the
    // third select added a line mentioning the database.
    EXPECT_EQ(a.tela.contar("Banco de dados"), 1);

    // Disconnecting logs one line and closes the query that used the select connection.
    EXPECT_TRUE(a.dm.desconectarBanco());
    EXPECT_EQ(a.tela.contar("Desconectando banco de dados..."), 1);
    EXPECT_FALSE(a.dm.qryServer.Active());
}

// A refused login returns the server's message prefixed with SQL Error: and never leaves
// ESTADO_NUNCA; the update path reports the same failure.
TEST_F(DataModule, ConexaoRecusadaDevolveOErro) {
    a.dm.senha = "errada";
    std::string sql = "SELECT 1", erro;
    EXPECT_FALSE(a.dm.fisSqlSelect(a.dm.qryServer, sql, erro, true));
    EXPECT_NE(erro.find("SQL Error: "), std::string::npos);
    EXPECT_NE(erro.find("password authentication failed"), std::string::npos) << erro;
    EXPECT_EQ(a.dm.estadoConexao, ESTADO_NUNCA);
    EXPECT_FALSE(a.dm.fisSqlUpdate("SELECT 1", erro));
    EXPECT_NE(erro.find("password authentication failed"), std::string::npos) << erro;
}

TEST_F(DataModule, FisSqlSelectReconectaUmaVezQuandoOServidorDerrubou) {
    // Two matching rows, so after the retry RecordCount must be 2 and not just a non-empty result.
    banco.executar(
        "INSERT INTO ZVNFCCFI (CFITIPNFC, CFIPRCNFC) VALUES ('SAT', 'EN'), ('SAT', 'EN')");
    std::string sql = "SELECT 1", erro;
    // This first select opens the select connection, so there is a server process to end.
    ASSERT_TRUE(a.dm.fisSqlSelect(a.dm.qryProcessa, sql, erro, true)) << erro;
    banco.derrubarSessao(a.dm.cncSelect.pidServidor());

    sql = "SELECT SR_RECNO FROM ZVNFCCFI WHERE CFIPRCNFC = 'EN' ORDER BY SR_RECNO";
    ASSERT_TRUE(a.dm.fisSqlSelect(a.dm.qryProcessa, sql, erro, true)) << erro;
    EXPECT_EQ(erro, "");
    EXPECT_EQ(a.dm.qryProcessa.RecordCount(), 2);
    EXPECT_EQ(a.tela.contar("Banco de dados reconectado."), 1);
    EXPECT_EQ(a.tela.cor("Banco de dados reconectado."), clGreen);
    // Tried twice, so the prefix went in twice; the server takes it.
    EXPECT_EQ(sql.rfind("SET CLIENT_ENCODING='WIN1252';SET CLIENT_ENCODING='WIN1252';SELECT", 0),
              0u);
}

// A missing column is not a lost connection: the text goes out once, with one prefix, and no
// reconnection line appears. PostgreSQL folds the unquoted name to lower case, hence naoexiste in
// the error.
TEST_F(DataModule, FisSqlSelectNaoRepeteOutrosErros) {
    std::string sql = "SELECT NAOEXISTE FROM ZVNFCCFI", erro;
    EXPECT_FALSE(a.dm.fisSqlSelect(a.dm.qryServer, sql, erro, true));
    EXPECT_EQ(erro.rfind("SQL Error: ", 0), 0u) << erro;
    EXPECT_NE(erro.find("naoexiste"), std::string::npos) << erro;
    EXPECT_EQ(sql.rfind("SET CLIENT_ENCODING='WIN1252';SELECT", 0), 0u);
    EXPECT_EQ(a.tela.contar("reconectado"), 0);
}

TEST_F(DataModule, FisSqlUpdateNaoDeixaNadaQuandoUmComandoFalha) {
    std::string erro;
    // The first statement succeeds and the second fails; the zero count at the next check shows
    // the whole text ran as one transaction and was undone.
    EXPECT_FALSE(a.dm.fisSqlUpdate("INSERT INTO ZVODECFI (CFIPRCODE) VALUES ('EME');"
                                   "UPDATE ZVODECFI SET NAOEXISTE = 1;",
                                   erro));
    EXPECT_EQ(erro.rfind("SQL Error: ", 0), 0u) << erro;
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVODECFI"), "0");

    erro.clear();
    // sqlVarToStr with type C quotes the text; reading it back unchanged shows the accented
    // characters survive the client encoding.
    EXPECT_TRUE(a.dm.fisSqlUpdate("INSERT INTO ZVODECFI (CFIPRCODE, CFIINFODE) VALUES ('EME', " +
                                      sqlVarToStr(std::string("Status 1 - ção"), "C") + ");",
                                  erro))
        << erro;
    EXPECT_EQ(erro, "");
    EXPECT_EQ(banco.valor("SELECT CFIINFODE FROM ZVODECFI"), "Status 1 - ção");
    // The failure left the session usable: the good statement ran on the same one, and it
    // stays open, idle, for the next call.
    const int pid = a.dm.cncUpdate.pidServidor();
    EXPECT_NE(pid, 0);
    // idle means the session is open with no transaction left pending after the failure and the
    // success.
    EXPECT_EQ(banco.valor("SELECT state FROM pg_stat_activity WHERE pid = " + std::to_string(pid)),
              "idle");

    // A text that leaves its transaction open (the trailing comment swallows the COMMIT) does
    // not carry it into the next call: it is rolled back, as closing the session would.
    EXPECT_TRUE(a.dm.fisSqlUpdate("DELETE FROM ZVODECFI --", erro)) << erro;
    EXPECT_TRUE(a.dm.fisSqlUpdate("UPDATE ZVODECFI SET CFIPRCODE = 'X'", erro)) << erro;
    // One row remains: the open DELETE was rolled back before the UPDATE ran, and the UPDATE only
    // changed the remaining row.
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVODECFI"), "1");
    // The rollback happened on the same session; it was not closed and reopened.
    EXPECT_EQ(a.dm.cncUpdate.pidServidor(), pid);

    // Deactivation lets the session go.
    a.dm.desconectarBanco();
    EXPECT_FALSE(a.dm.cncUpdate.Connected());
}

TEST_F(DataModule, FisSqlUpdateSobreviveASessaoEncerradaEntreDuasChamadas) {
    std::string erro;
    const std::string inserir = "INSERT INTO ZVODECFI (CFIPRCODE) VALUES ('EME')";
    ASSERT_TRUE(a.dm.fisSqlUpdate(inserir, erro)) << erro;
    const int pid = a.dm.cncUpdate.pidServidor();

    // Ended and gone before the next call.
    banco.derrubarSessao(pid);
    // The update notices the ended session, opens a new one and runs the text once, with no error
    // left behind.
    EXPECT_TRUE(a.dm.fisSqlUpdate(inserir, erro)) << erro;
    EXPECT_EQ(erro, "");
    EXPECT_NE(a.dm.cncUpdate.pidServidor(), pid);

    // Ended with no wait: the notice of its end may still be on its way when the next text
    // goes out.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        banco.derrubarSessoes();
        EXPECT_TRUE(a.dm.fisSqlUpdate(inserir, erro)) << erro;
    }
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVODECFI"), "7");
    // The select connection was ended too and is none of this routine's business.
    EXPECT_EQ(a.tela.contar("reconectado"), 0);
}

TEST_F(DataModule, FisSqlUpdateNaoRepeteOTextoQuandoASessaoCaiNoMeio) {
    // The sequence moves outside the transaction, so it counts the runs of the text.
    banco.executar("CREATE SEQUENCE contador");
    // The text ends its own session after the sequence has moved: last_value 1 proves it was sent
    // once and not retried, and zero rows prove the insert was not committed.
    std::string erro;
    EXPECT_FALSE(a.dm.fisSqlUpdate("INSERT INTO ZVODECFI (CFIPRCODE) VALUES ('EME');"
                                   "SELECT nextval('contador');"
                                   "SELECT pg_terminate_backend(pg_backend_pid())",
                                   erro));
    EXPECT_NE(erro.find("SQL Error: " + std::string(SEM_CONEXAO)), std::string::npos) << erro;
    EXPECT_EQ(banco.valor("SELECT last_value FROM contador"), "1");
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVODECFI"), "0");
    // The next call opens a new session.
    EXPECT_TRUE(a.dm.fisSqlUpdate("INSERT INTO ZVODECFI (CFIPRCODE) VALUES ('EME')", erro)) << erro;
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVODECFI"), "1");
}

TEST_F(DataModule, ExecutarSql) {
    std::string erro;
    std::string dummy = "SELECT 1";
    // Opens qryTest's connection first, so q.Connection() has a live session to end later in the
    // test.
    ASSERT_TRUE(a.dm.fisSqlSelect(a.dm.qryTest, dummy, erro, true)) << erro;
    TConsulta& q = a.dm.qryTest;

    // "select " in lower case, after blanks, is a query: it opens and has rows.
    EXPECT_TRUE(a.dm.executarSql(q, "  select 5 AS CINCO", true, true, true));
    ASSERT_TRUE(q.Active());
    EXPECT_EQ(q.FieldByName("CINCO").AsInteger(), 5);

    EXPECT_TRUE(a.dm.executarSql(q, "INSERT INTO ZVCFGCFI (CFICMPCFG) VALUES ('CFIAAACFG')", true));
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVCFGCFI"), "1");

    // Raise: the message of the failure, nothing applied.
    try {
        // The text fails at the incomplete SEL, so the exception branch must run. The count of 1
        // afterwards shows the INSERT earlier in the same text was not applied.
        a.dm.executarSql(q, "INSERT INTO ZVCFGCFI (CFICMPCFG) VALUES ('CFIBBBCFG');SELEC", false);
        ADD_FAILURE() << "no error";
    } catch (const EBancoDados& e) {
        EXPECT_EQ(std::string(e.what()).rfind("SQL Error: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM ZVCFGCFI"), "1");

    // Without raise, a lost connection is reconnected once.
    banco.derrubarSessao(q.Connection()->pidServidor());
    EXPECT_TRUE(a.dm.executarSql(q, "SELECT 6 AS SEIS", true, false, true));
    EXPECT_EQ(q.FieldByName("SEIS").AsInteger(), 6);
    // ... and without retry it is only reported.
    banco.derrubarSessao(q.Connection()->pidServidor());
    // With retry off, the ended session makes the call return false instead of reconnecting.
    EXPECT_FALSE(a.dm.executarSql(q, "SELECT 7", true, false, false));
}

// Codes map to the row key CFI + code + CFG, and the index picks the column. For example, VER with
// 2 reads CFIVA1CFG of row CFIVERCFG, giving dois. An index beyond the third still returns true
// with an empty value.
TEST_F(DataModule, LerCfgVD) {
    banco.executar("INSERT INTO ZVCFGCFI (CFICMPCFG, CFIVALCFG, CFIVA1CFG, CFIVA2CFG) VALUES "
                   "('CFIVERCFG', '3.12', 'dois', '4.01')");
    std::string v;
    EXPECT_TRUE(a.dm.lerCfgVD("VER", "1", v, "msg"));
    EXPECT_EQ(v, "3.12");
    EXPECT_TRUE(a.dm.lerCfgVD("VER", "2", v));
    EXPECT_EQ(v, "dois");
    EXPECT_TRUE(a.dm.lerCfgVD("VER", "3", v));
    EXPECT_EQ(v, "4.01");
    EXPECT_TRUE(a.dm.lerCfgVD("VER", "9", v));
    EXPECT_EQ(v, "");
    EXPECT_TRUE(a.tela.mensagens.empty());

    // No row: false; the default when given; the message box when given.
    v = "antigo";
    // A missing row returns false and replaces the old value with the given default N, without
    // showing a message.
    EXPECT_FALSE(a.dm.lerCfgVD("CNX", "1", v, std::nullopt, "N"));
    EXPECT_EQ(v, "N");
    EXPECT_TRUE(a.tela.mensagens.empty());
    // With no default, the value is cleared, and the given message text is shown as it stands.
    EXPECT_FALSE(
        a.dm.lerCfgVD("NLJ", "1", v, "Não foi possivel ler o número da unidade de negócios!"));
    EXPECT_EQ(v, "");
    EXPECT_EQ(a.tela.mensagens,
              (std::vector<std::string>{"Não foi possivel ler o número da unidade de negócios!"}));

    // A code holding an apostrophe is only a value.
    EXPECT_FALSE(a.dm.lerCfgVD("X' OR '1'='1", "1", v));
}

// campoFIS looks a name up as CFI + name + FIS among the aliases of the open query, so VMF finds
// CFIVMFFIS. SR_RECNO, which carries no alias, is still found by its own name.
TEST_F(DataModule, CampoFIS) {
    banco.executar("INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFIVMFNFC, CFINCFNFC) "
                   "VALUES ('SAT', 3, 'EN', '1.0.012', 0)");
    std::string sql =
        "SELECT CFIVMFNFC AS CFIVMFFIS, CFITIPNFC AS CFITIPFIS, CFINCFNFC AS CFIDOCFIS, "
        "SR_RECNO FROM ZVNFCCFI WHERE CFITIPNFC = 'SAT' AND CFIECFNFC = 3 AND CFIPRCNFC = 'EN' "
        "AND CFINCFNFC = 0 ORDER BY SR_RECNO LIMIT 5";
    std::string erro;
    ASSERT_TRUE(a.dm.fisSqlSelect(a.dm.qryProcessa, sql, erro, true)) << erro;

    auto vmf = a.dm.campoFIS("VMF");
    ASSERT_TRUE(vmf);
    EXPECT_EQ(vmf->AsString(), "1.0.012");
    EXPECT_EQ(a.dm.campoFIS("DOC")->AsInteger(), 0);
    auto recno = a.dm.campoFIS("SR_RECNO");
    ASSERT_TRUE(recno);
    EXPECT_EQ(recno->AsInteger(), 1);
    EXPECT_TRUE(a.tela.mensagens.empty());

    // XYZ becomes CFIXYZFIS, which the query lacks: the result is empty, and a single red line
    // names the column, followed by a carriage return.
    EXPECT_FALSE(a.dm.campoFIS("XYZ"));
    ASSERT_EQ(a.tela.mensagens.size(), 1u);
    EXPECT_EQ(a.tela.mensagens[0].rfind("Erro ao ler CFIXYZFIS\r", 0), 0u) << a.tela.mensagens[0];
    EXPECT_EQ(a.tela.cor("Erro ao ler CFIXYZFIS"), clRed);
}

// Row 777 holds 12; row 778 has NULL, so the default 0 comes back; no row for 999 gives the
// default -1. None of these cases logs an error.
TEST_F(DataModule, ValorUnico) {
    banco.executar("INSERT INTO ZVPETCFI (CFICODPET, CFIPEDPET, CFINLJPET, CFITIPPET) VALUES "
                   "(12, 777, 1, 'PED'), (NULL, 778, 1, 'PED')");
    TVariante v;
    a.dm.valorUnico("ZVPETCFI", "CFICODPET", v, std::int64_t{0},
                    "CFIPEDPET = 777 AND CFINLJPET = 1", "CFIPETPED");
    EXPECT_EQ(v, TVariante(std::int64_t{12}));
    a.dm.valorUnico("ZVPETCFI", "CFICODPET", v, std::int64_t{0}, "CFIPEDPET = 778", "CFIPETPED");
    EXPECT_EQ(v, TVariante(std::int64_t{0}));
    a.dm.valorUnico("ZVPETCFI", "CFICODPET", v, std::int64_t{-1}, "CFIPEDPET = 999");
    EXPECT_EQ(v, TVariante(std::int64_t{-1}));
    EXPECT_EQ(a.tela.contar("Erro"), 0);

    // A failing select is logged in red and gives the default.
    a.dm.valorUnico("NAOEXISTE", "X", v, std::string("padrão"), "1 = 1");
    EXPECT_EQ(v, TVariante(std::string("padrão")));
    EXPECT_EQ(a.tela.cor("naoexiste"), clRed);
}
