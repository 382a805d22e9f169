#include "workers/EnviaErro.h"

#include "AmbienteRemoto.h"
#include "db/SqlTexto.h"
#include "support/Arquivos.h"
#include "support/Maquina.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace orv;
using namespace orv::teste;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

class EnviaErro : public ::testing::Test {
protected:
    TAmbienteRemoto a;
    // The Content-Length of 22 counts the JSON body including its final newline.
    TEscuta eco{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                "Content-Length: 22\r\n\r\n{\"ip\": \"203.0.113.7\"}\n"};
    TErroLocal erros{a.amb};

    void SetUp() override {
        a.pasta.escrever("registro.ini", "[HKEY_CURRENT_USER\\SOFTWARE\\Brenholt\\Vendara]\r\n"
                                         "EmissorCupomFiscal=3\r\nCaixa=7\r\n");
        setenv("ORVANE_REGISTRO", (a.pasta.caminho() + "registro.ini").c_str(), 1);
        setenv("ORVANE_URL_IP",
               ("http://127.0.0.1:" + std::to_string(eco.porta()) + "/json").c_str(), 1);
        TEstadoProcesso& e = a.estado;
        e.serieVD = "4711  ";
        e.nomeFantasia = "PADARIA CENTRAL  ";
        e.config.CFISERCTR = "4711";
        e.config.CLIENTE = "Padaria Central Ltda";
        e.config.CFIVERCTR_TXT = " 3";
        e.config.CFIRLSCTR_TXT = "9 ";
        e.config.CFIVEXCTR_TXT = "12";
        e.config.CFIVERCTR_WIN = "4";
        e.config.CFIRLSCTR_WIN = "1";
        e.config.CFIVEXCTR_WIN = "128";
        e.emissor = " 2 ";
        // This is 8 GiB total and 3 GiB available, shown later as 8.000 and 3.000.
        erros.memoria = TMemoria{8589934592ULL, 3221225472ULL};
    }
    void TearDown() override {
        unsetenv("ORVANE_REGISTRO");
        unsetenv("ORVANE_URL_IP");
    }

    // Only rows with status EME are sent, as the XXX row shows. RETURNING gives the SR_RECNO.
    int registrar(const std::string& info, const std::string& status = "EME") {
        return std::stoi(a.vendara.valor(
            "INSERT INTO ZVODECFI ( CFINLJODE, CFITIPODE, CFISERODE, CFICODODE, CFIORIODE, "
            "CFIOPEODE, CFIPRCODE, CFIINFODE ) VALUES ( 1, 'SAT', '900001234', 0, 'PED', 815, " +
            sqlTexto(status) + ", " + sqlTexto(info) + " ) RETURNING SR_RECNO"));
    }
    std::string locais() {
        return a.vendara.valor(
            "SELECT string_agg(SR_RECNO::text, ',' ORDER BY SR_RECNO) FROM ZVODECFI");
    }
    std::string enviados() {
        // Keeps each report from "Status" onward, the part that echoes CFIINFODE, in send order.
        return a.remoto.valor("SELECT string_agg(substr(erro, strpos(erro, 'Status')), ',' "
                              "ORDER BY id) FROM ZVERROS");
    }
};

TEST_F(EnviaErro, OneRecordPerPassOldestFirstOthersNeverSent) {
    const int outro = registrar("Status outro", "XXX");
    registrar("Status 1");
    registrar("Status 2");

    erros.Sincronizar();
    EXPECT_EQ(enviados(), "Status 1");
    erros.Sincronizar();
    EXPECT_EQ(enviados(), "Status 1,Status 2");
    erros.Sincronizar();
    // The third pass finds nothing to send, and the XXX row stays behind for good.
    EXPECT_EQ(enviados(), "Status 1,Status 2");
    EXPECT_EQ(locais(), std::to_string(outro));
    EXPECT_EQ(a.view.contar("Enviando LOG de erro..."), 2);
    EXPECT_EQ(a.view.contar(" - Ok."), 2);
}

TEST_F(EnviaErro, EveryColumnOfTheReport) {
    registrar("Status 1999 - ERRO: SAT recusou");
    erros.Sincronizar();
    ASSERT_EQ(a.contarRemoto("ZVERROS"), 1);
    auto col = [&](const std::string& c) {
        return a.remoto.valor("SELECT " + c + " FROM ZVERROS");
    };

    EXPECT_EQ(col("cli_serie"), "4711");
    EXPECT_EQ(col("cli_nome"), "Padaria Central Ltda");
    EXPECT_EQ(col("data = current_date"), "t");
    // A time of day the server agrees with, not the month in the minutes' place.
    EXPECT_THAT(col("hora"), MatchesRegex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"));
    EXPECT_EQ(col("abs(extract(epoch FROM hora::time - localtime)) < 120"), "t");
    EXPECT_EQ(col("aplicativo"), caminhoExecutavel());
    EXPECT_EQ(col("sistema"), "Orvane");
    EXPECT_EQ(col("versao"), "1.0.012");
    EXPECT_EQ(col("bd_tipoacesso"), "Zeos");
    // ljecf and ljncx come from the registry file SetUp wrote; ljterm comes from emissor with its
    // spaces trimmed.
    EXPECT_EQ(col("ljecf"), "3");
    EXPECT_EQ(col("ljncx"), "7");
    EXPECT_EQ(col("ljterm"), "2");
    std::string nome, ip, erro;
    nomeEIpLocal(nome, ip, erro);
    EXPECT_EQ(col("computador"), nome);
    EXPECT_EQ(col("ip_local"), ip);
    EXPECT_EQ(col("so_arquitetura"), arquiteturaSO());
    EXPECT_EQ(col("so_versao"), descricaoSO());
    EXPECT_THAT(
        col("so_versao"),
        MatchesRegex(".+ \\(Version [0-9]+\\.[0-9]+, Build [0-9]+, (32|64)-bit Edition\\)"));
    EXPECT_EQ(col("processador"), nomeProcessador());
    // The value is in gigabytes with three decimals: 8589934592 / 1024^3 gives 8.000.
    EXPECT_EQ(col("memoria_total"), "8.000");
    EXPECT_EQ(col("memoria_disponivel"), "3.000");
    EXPECT_EQ(col("ip_internet"), "203.0.113.7");
    EXPECT_EQ(col("bd_nome"), a.vendara.nome());
    EXPECT_EQ(col("bd_ip"), "127.0.0.1");
    EXPECT_EQ(col("conexao"), "orvane");
    // The configuration versions are trimmed, so " 3" and "9 " give 3.9, and nomeFantasia loses
    // its trailing spaces. The operation, SAT type and serial come from the record, and its
    // CFIINFODE comes last.
    EXPECT_EQ(col("erro"), "Orvane v1.0.012 - Erro (Cliente 4711 - PADARIA CENTRAL)\r\n"
                           "Versão VD-TXT: 3.9 (Exe:12)\r\n"
                           "Versão VD-WIN: 4.1 (Exe:128)\r\n"
                           "Operação: PED - 815\r\n"
                           "SAT: SAT - 900001234\r\n"
                           "Status 1999 - ERRO: SAT recusou");
    // The sent record is deleted.
    EXPECT_EQ(locais(), "");
}

TEST_F(EnviaErro, MemoryRightAlignedInTenWithThreeDecimals) {
    TEnviaErro envio(TDestinoRemoto{}, TMemoria{8589934592ULL, 8589934592ULL / 4});
    const std::string sql = envio.montarInsert("cpu", "1.2.3.4");
    EXPECT_THAT(sql, HasSubstr(", '1.2.3.4', "));
    // 2 GiB becomes "     2.000", ten characters wide, after the separating space.
    EXPECT_THAT(sql, HasSubstr("'cpu',      8.000,      2.000, "));
}

// A serial that is no number cannot break the statement; it goes quoted.
TEST_F(EnviaErro, SerialThatIsNoNumberStillSends) {
    registrar("Status 1");
    registrar("Status 2");
    a.estado.config.CFISERCTR = "";
    erros.Sincronizar();
    a.estado.config.CFISERCTR = "12'3";
    erros.Sincronizar();
    EXPECT_EQ(a.remoto.valor("SELECT string_agg(cli_serie, '|' ORDER BY id) FROM ZVERROS"),
              "|12'3");
}

TEST_F(EnviaErro, DeletedAfterOneAttemptEvenWhenTheStoreIsDown) {
    registrar("Status 1");
    a.apontarRemotos(1);
    erros.Sincronizar();
    // The record is deleted after the failed send, and neither " - Ok." nor any error text
    // appears.
    EXPECT_EQ(locais(), "");
    EXPECT_EQ(a.view.contar("Enviando LOG de erro..."), 1);
    EXPECT_EQ(a.view.contar(" - Ok."), 0);
    EXPECT_EQ(a.view.contar("Erro"), 0); // the reason is kept, not shown
    EXPECT_EQ(a.contarRemoto("ZVERROS"), 0);
}

TEST_F(EnviaErro, PublicAddressOutOfReachStillSends) {
    setenv("ORVANE_URL_IP", "http://127.0.0.1:1/json", 1);
    registrar("Status 1");
    erros.Sincronizar();
    // The address column is left empty, and the report still goes.
    EXPECT_EQ(a.remoto.valor("SELECT ip_internet FROM ZVERROS"), "");
    EXPECT_EQ(a.view.contar(" - Ok."), 1);
}

TEST_F(EnviaErro, FailingDeleteSendsAgainNextPass) {
    registrar("Status 1");
    a.vendara.executar(
        "CREATE FUNCTION recusar() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
        "'apagar recusado'; END $$; CREATE TRIGGER t BEFORE DELETE ON ZVODECFI FOR EACH ROW "
        "EXECUTE FUNCTION recusar()");
    // The send succeeds but the delete is refused, so the record stays and goes out again on the
    // next pass.
    erros.Sincronizar();
    EXPECT_EQ(a.view.cor("apagar recusado"), clRed);
    // The line carries its own time stamp after the log's.
    ASSERT_EQ(a.view.contar("apagar recusado"), 1);
    for (const auto& [linha, cor] : a.view.registro) {
        if (linha.find("apagar recusado") != std::string::npos) {
            EXPECT_THAT(linha, MatchesRegex("[0-9.]{8} - [0-9:]{8} - [0-9.]{8} - [0-9:]{8} - .*"));
        }
    }
    erros.Sincronizar();
    EXPECT_EQ(enviados(), "Status 1,Status 1");
    a.vendara.executar("DROP TRIGGER t ON ZVODECFI");
    erros.Sincronizar();
    // Once the trigger is gone, the third send is followed by a delete, leaving three copies in
    // the store.
    EXPECT_EQ(enviados(), "Status 1,Status 1,Status 1");
    EXPECT_EQ(locais(), "");
}

TEST_F(EnviaErro, LocalQueryFailingSendsNothing) {
    registrar("Status 1");
    a.vendara.executar("ALTER TABLE ZVODECFI RENAME TO ZVODECFI_X");
    // With the local table missing, the pass stops before sending and logs the SQL error in red.
    erros.Sincronizar();
    EXPECT_EQ(a.view.contar("Enviando"), 0);
    EXPECT_EQ(a.view.cor("SQL Error"), clRed);
    EXPECT_EQ(a.contarRemoto("ZVERROS"), 0);
}

TEST(TxtErro, LinesAndTrims) {
    TEstadoProcesso e;
    e.serieVD = " 12 ";
    e.nomeFantasia = "LOJA";
    const std::string t = montarTxtErro(e, {"FCO", "9", "SAT", "1", "Status 1 - FALHA"});
    // Only trailing spaces leave the serial, so " 12 " keeps its leading space. Empty version
    // fields give ". (Exe:)".
    EXPECT_EQ(t,
              "Orvane v1.0.012 - Erro (Cliente  12 - LOJA)\r\nVersão VD-TXT: . (Exe:)\r\n"
              "Versão VD-WIN: . (Exe:)\r\nOperação: FCO - 9\r\nSAT: SAT - 1\r\nStatus 1 - FALHA");
}

} // namespace
