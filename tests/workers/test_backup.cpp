/*
 * Drives TBackupXML against two throwaway databases. Queue rows are inserted into ZVNFCCFI with a
 * one-letter marker in CFIBK1NFC, a pass of Sincronizar copies eligible rows into the store's
 * ZVXMLNFE, and the marker then shows the outcome. As the tests show them, E is a pending sale, C
 * a pending cancellation, a blank means done and X marks an unusable row. lerRemotos is checked
 * separately for its defaults, development mode and ini overrides.
 */
#include "workers/Backup.h"

#include "AmbienteRemoto.h"
#include "db/SqlTexto.h"
#include "support/Substituicoes.h"
#include "support/Texto.h"

#include <gtest/gtest.h>

using namespace orv;
using namespace orv::teste;

namespace {

// Throws when the piece is absent, so a change to the sample file fails the test rather than
// leaving an unchanged XML that could pass by accident.
std::string substituir(std::string s, const std::string& de, const std::string& para) {
    const auto i = s.find(de);
    if (i == std::string::npos) throw std::runtime_error("trecho ausente: " + de);
    return s.replace(i, de.size(), para);
}

// The sample sale with another coupon number and buyer name.
std::string venda(int nCFe = 123, const std::string& nome = "Maria da Silva") {
    std::string x = lerDado("cfe_autorizado.xml");
    x = substituir(x, "<nCFe>000123</nCFe>", "<nCFe>" + std::to_string(nCFe) + "</nCFe>");
    return substituir(x, "<xNome>Maria da Silva</xNome>", "<xNome>" + nome + "</xNome>");
}

// The sample cancellation, its own moment and version made unlike the sale's.
std::string cancelamento() {
    std::string x = lerDado("canc_autorizado.xml");
    x = substituir(x, "versao=\"0.08\"", "versao=\"0.07\"");
    return substituir(x, "<dEmi>20240305</dEmi><hEmi>143015</hEmi><cDV>",
                      "<dEmi>20240306</dEmi><hEmi>091500</hEmi><cDV>");
}

class Backup : public ::testing::Test {
protected:
    TAmbienteRemoto a;
    // Declared after a, so the environment it refers to is built first and destroyed last.
    TBackupXML backup{a.amb};

    // A queue row as the pipelines leave it: XML stored with the quote substitutions.
    int fila(char marcador, const std::string& xml, const std::string& xmlCanc = "", int ecf = 1) {
        // RETURNING hands back SR_RECNO so the test can read this row's marker later. The XML
        // passes through trocarEspeciais before it is quoted.
        return std::stoi(a.vendara.valor(
            "INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFIXMLNFC, CFIXMCNFC, "
            "CFIBK1NFC) VALUES ('SAT', " +
            std::to_string(ecf) + ", 'CE', " + sqlTexto(trocarEspeciais(xml, 0)) + ", " +
            sqlTexto(trocarEspeciais(xmlCanc, 0)) + ", " + sqlTexto(std::string(1, marcador)) +
            ") RETURNING SR_RECNO"));
    }
    std::string marcador(int recno) {
        return a.vendara.valor("SELECT CFIBK1NFC FROM ZVNFCCFI WHERE SR_RECNO = " +
                               std::to_string(recno));
    }
    // Orders by SR_RECNO and takes one row, so when several rows match, the oldest answers.
    std::string remoto(const std::string& coluna, const std::string& condicao = "true") {
        return a.remoto.valor("SELECT " + coluna + " FROM ZVXMLNFE WHERE " + condicao +
                              " ORDER BY SR_RECNO LIMIT 1");
    }
};

TEST_F(Backup, FiveRowsPerPassOldestFirst) {
    std::vector<int> recnos;
    for (int i = 1; i <= 7; ++i)
        recnos.push_back(fila('E', venda(i)));
    // Emitter 2 differs from the environment's emissor "1", so this row is never picked up.
    const int outro = fila('E', venda(99), "", 2); // another emitter's coupon

    // Seven sale rows wait, but only five go, oldest first, as coupon numbers 1 to 5 show.
    backup.Sincronizar();
    EXPECT_EQ(a.contarRemoto("ZVXMLNFE"), 5);
    EXPECT_EQ(a.remoto.valor("SELECT string_agg(CFINUMXML::text, ',' ORDER BY SR_RECNO) FROM "
                             "ZVXMLNFE"),
              "1,2,3,4,5");
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(marcador(recnos[i]), i < 5 ? " " : "E") << i;
    // One "Gerando" line appears per row sent, but " - Ok" appears only once for the whole pass.
    EXPECT_EQ(a.view.contar("Gerando backup do XML...(SAT)"), 5);
    EXPECT_EQ(a.view.contar(" - Ok"), 1);

    backup.Sincronizar();
    EXPECT_EQ(a.contarRemoto("ZVXMLNFE"), 7);
    EXPECT_EQ(marcador(recnos[5]), " ");
    EXPECT_EQ(marcador(recnos[6]), " ");
    EXPECT_EQ(marcador(outro), "E");

    // Nothing left: a pass sends and logs nothing.
    const int linhas = a.view.linhas();
    backup.Sincronizar();
    EXPECT_EQ(a.contarRemoto("ZVXMLNFE"), 7);
    // An empty pass adds no log lines at all, not even the heading.
    EXPECT_EQ(a.view.linhas(), linhas);
}

TEST_F(Backup, SaleAndCancellationColumnByColumn) {
    const std::string xml = venda();
    fila('E', xml);
    // The E row and the C row give one store row each, told apart by CFIOPEXML.
    fila('C', xml, cancelamento());
    backup.Sincronizar();
    ASSERT_EQ(a.contarRemoto("ZVXMLNFE"), 2);

    const std::string vendaRow = "CFIOPEXML = ' '";
    const std::string cancRow = "CFIOPEXML = 'C'";
    for (const std::string& linha : {vendaRow, cancRow}) {
        SCOPED_TRACE(linha);
        EXPECT_EQ(remoto("CFICGCXML", linha), "11111111000191");
        // CFIARQXML holds the sale XML in its substituted form, on the cancellation row too.
        EXPECT_EQ(remoto("CFIARQXML", linha), trocarEspeciais(xml, 0));
        EXPECT_EQ(remoto("CFICHVXML", linha), "35240311111111000191590000123450001234567893");
        EXPECT_EQ(remoto("CFICNDXML", linha), "12345678909");
        EXPECT_EQ(remoto("CFINSEXML", linha), "900001234");
        EXPECT_EQ(remoto("CFINUMXML", linha), "123");
        EXPECT_EQ(remoto("CFINCLXML", linha), "Maria da Silva");
        EXPECT_EQ(remoto("CFIVALXML", linha), "77.99");
        EXPECT_EQ(remoto("CFITIPXML", linha), "SAT");
    }
    // Only the moment and the version differ between the rows: each row takes them from its own
    // XML, so the cancellation row shows the values rewritten by cancelamento().
    EXPECT_EQ(remoto("CFIDTEXML", vendaRow), "2024-03-05 14:30:15");
    EXPECT_EQ(remoto("CFIVERXML", vendaRow), "0.08");
    EXPECT_EQ(remoto("CFIDTEXML", cancRow), "2024-03-06 09:15:00");
    EXPECT_EQ(remoto("CFIVERXML", cancRow), "0.07");
    // Every queue row ends blank after a single pass.
    EXPECT_EQ(a.vendara.valor("SELECT count(*) FROM ZVNFCCFI WHERE CFIBK1NFC <> ' '"), "0");
}

TEST_F(Backup, BuyerNameCutToFortyAndOutsideLatin1AsQuestionMarks) {
    const struct {
        std::string nome, esperado;
    } casos[] = {
        {std::string(45, 'A') + "BCDEF", std::string(40, 'A')},
        // Windows-1252 holds them, the store's Latin-1 does not.
        {"José Œuvre – “€”", "José ?uvre ? ???"},
        {"Ção" + std::string(47, 'x'), "Ção" + std::string(37, 'x')},
    };
    // The cut counts characters. Case one keeps 40 of 50 As; case three keeps Ção plus 37 x, 40 in
    // all. In case two, each character outside Latin-1 becomes one ?.
    for (int i = 0; i < 3; ++i)
        fila('E', venda(i + 1, casos[i].nome));
    backup.Sincronizar();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(remoto("CFINCLXML", "CFINUMXML = " + std::to_string(i + 1)), casos[i].esperado);
}

// Rows whose XML cannot be used: marked 'X' (or left as they are) without a store row.
TEST_F(Backup, UnusableXml) {
    // The store out of reach: a row that reaches it would leave an error line.
    a.apontarRemotos(1);
    // Breaks only the digits of the cancellation's date, which the table below treats as an
    // unreadable cancellation XML.
    std::string cancRuim =
        substituir(cancelamento(), "<dEmi>20240306</dEmi>", "<dEmi>2024xx06</dEmi>");
    const struct {
        const char* nome;
        char marcador;
        std::string xml, xmlCanc;
        const char* depois;
        bool linhaVermelha;
    } casos[] = {
        {"sale without XML", 'E', "  ", "", "X", false},
        {"sale XML unreadable", 'E', "isto não é um cupom", "", "X", true},
        {"sale XML with coupon 0", 'E', venda(0), "", "X", true},
        {"cancellation without its XML", 'C', venda(), "", "X", false},
        {"cancellation without the sale XML", 'C', "", cancelamento(), "X", true},
        {"cancellation XML unreadable", 'C', venda(), cancRuim, "C", false},
    };
    // Each case starts from an empty queue and an empty log, so the counts and colours below
    // belong to its single row.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        a.vendara.executar("DELETE FROM ZVNFCCFI");
        a.view.limpar();
        const int recno = fila(c.marcador, c.xml, c.xmlCanc);
        backup.Sincronizar();
        EXPECT_EQ(marcador(recno), c.depois);
        EXPECT_EQ(a.view.contar("Gerando backup"), 0);
        // The store points at port 1, so any row that reached the store would leave an SQL Error
        // line.
        EXPECT_EQ(a.view.contar("SQL Error"), 0); // the store was never asked
        const int carregar = a.view.contar("Erro: Erro: não foi possível carregar o XML!");
        EXPECT_EQ(carregar, c.linhaVermelha ? 1 : 0);
        if (c.linhaVermelha) {
            EXPECT_EQ(a.view.cor("Erro: Erro: não foi possível carregar o XML!"), clRed);
        }
        if (c.depois[0] == 'C') {
            EXPECT_EQ(a.view.cor(" - Erro: "), clRed); // left for a later pass, said in red
        }
        // Rows dropped as X without the red line leave no error text at all.
        if (!c.linhaVermelha && c.depois[0] == 'X') {
            EXPECT_EQ(a.view.contar("Erro"), 0);
        }
    }
    EXPECT_EQ(a.contarRemoto("ZVXMLNFE"), 0);
}

TEST_F(Backup, StoreDownKeepsMarkersUntilItIsBack) {
    const int r1 = fila('E', venda(1));
    const int r2 = fila('C', venda(2), cancelamento());
    a.apontarRemotos(1); // nothing listens there
    backup.Sincronizar();
    EXPECT_EQ(marcador(r1), "E");
    EXPECT_EQ(marcador(r2), "C");
    // The pass logs one error line, not one per row, and both markers stay for the next pass.
    EXPECT_EQ(a.view.contar("Erro: Erro: SQL Error: "), 1);
    EXPECT_EQ(a.view.cor("Erro: Erro: SQL Error: "), clRed);
    EXPECT_EQ(a.view.contar(" - Ok"), 0);

    a.apontarRemotos(PG_PORTA); // read again at the next pass
    backup.Sincronizar();
    EXPECT_EQ(marcador(r1), " ");
    EXPECT_EQ(marcador(r2), " ");
    EXPECT_EQ(a.contarRemoto("ZVXMLNFE"), 2);
}

TEST_F(Backup, InsertRefusedForOneRowIsNotHiddenBehindOk) {
    const int r1 = fila('E', venda(1));
    const int r2 = fila('E', venda(2));
    // The store refuses coupon 1 only.
    a.remoto.executar("ALTER TABLE ZVXMLNFE ADD CONSTRAINT sem_um CHECK (CFINUMXML <> 1)");
    backup.Sincronizar();
    EXPECT_EQ(marcador(r1), "E");
    // A refused row keeps its marker while the other row in the pass is marked done. The error
    // line names the constraint, and " - Ok" is withheld.
    EXPECT_EQ(marcador(r2), " ");
    EXPECT_EQ(a.view.contar("Erro: Erro: SQL Error: "), 1);
    EXPECT_EQ(a.view.contar("sem_um"), 1);
    EXPECT_EQ(a.view.contar(" - Ok"), 0);
}

TEST_F(Backup, SwitchedOffNothingMoves) {
    const int r = fila('E', venda());
    a.estado.desativaBackup = true;
    backup.Sincronizar();
    EXPECT_EQ(marcador(r), "E");
    EXPECT_EQ(a.contarRemoto("ZVXMLNFE"), 0);
    // Switched off, the pass writes not even a log line.
    EXPECT_EQ(a.view.linhas(), 0);
    a.estado.desativaBackup = false; // read at each pass
    backup.Sincronizar();
    EXPECT_EQ(marcador(r), " ");
}

// The coupon goes out while the main thread goes on; a cancellation recorded meanwhile must
// not be wiped by the backup of the sale.
TEST_F(Backup, CancellationRecordedWhileTheSaleIsSentKeepsItsMarker) {
    const int r = fila('E', venda());
    // The pass is split into lerPendentes, enviar and concluir so the queue row can change between
    // sending and marking.
    TLoteBackup lote = backup.lerPendentes();
    ASSERT_EQ(lote.cupons.size(), 1u);
    // enviar is static and works from the batch alone.
    TBackupXML::enviar(lote);
    // Turns the row into a pending cancellation while the sale is still in flight.
    a.vendara.executar("UPDATE ZVNFCCFI SET CFIBK1NFC = 'C', CFIXMCNFC = " +
                       sqlTexto(trocarEspeciais(cancelamento(), 0)));
    backup.concluir(lote);
    // concluir keeps the C instead of blanking it, and the next pass sends the cancellation as a
    // second store row.
    EXPECT_EQ(marcador(r), "C");
    backup.Sincronizar();
    EXPECT_EQ(marcador(r), " ");
    EXPECT_EQ(a.contarRemoto("ZVXMLNFE"), 2);
    EXPECT_EQ(remoto("CFIOPEXML", "CFIOPEXML = 'C'"), "C");
}

// "desenv.set" at start: the coupons go to the local server on port 1987 as user postgres.
TEST_F(Backup, DevelopmentModeSendsToTheLocalServer) {
    // Only the database name is set, so the host, port and user come from development mode.
    a.pasta.escrever("Orvane.ini", "[Remoto]\r\nBackupBanco=" + a.remoto.nome() + "\r\n");
    a.estado.desenvolvimento = true;
    const int r = fila('E', venda());
    backup.Sincronizar();
    EXPECT_EQ(marcador(r), " ");
    EXPECT_EQ(a.contarRemoto("ZVXMLNFE"), 1);
}

TEST(Remotos, DefaultsDevelopmentModeAndSettings) {
    TPastaTemp pasta;
    const std::string ini = pasta.caminho() + "Orvane.ini";
    // No ini file exists yet, so every field is a built-in default.
    TRemotos r = lerRemotos(ini, false);
    EXPECT_EQ(r.backup.host, HOST_BACKUP);
    EXPECT_EQ(r.backup.porta, 5432);
    EXPECT_EQ(r.erros.host, HOST_ERROS);
    EXPECT_EQ(r.backup.senha, "tbuk6h1j0s5");
    EXPECT_EQ(r.erros.senha, "tbuk6h1j0s5");

    // Development mode moves only the backup store, to the local host on port 1987 as postgres.
    r = lerRemotos(ini, true);
    EXPECT_EQ(r.backup.host, "127.0.0.1");
    EXPECT_EQ(r.backup.porta, 1987);
    EXPECT_EQ(r.backup.usuario, "postgres");
    EXPECT_EQ(r.backup.banco, BANCO_BACKUP);
    EXPECT_EQ(r.erros.host, HOST_ERROS); // the error store stays the maker's

    // Spaces around = are dropped. Keys present in the ini win, and absent ones keep the
    // development values.
    pasta.escrever("Orvane.ini", "[Remoto]\r\nErrosHost = suporte.exemplo\r\nErrosPorta=6543\r\n"
                                 "BackupBanco=copia\r\n");
    r = lerRemotos(ini, true);
    EXPECT_EQ(r.erros.host, "suporte.exemplo");
    EXPECT_EQ(r.erros.porta, 6543);
    EXPECT_EQ(r.backup.banco, "copia");
    EXPECT_EQ(r.backup.host, "127.0.0.1");
}

} // namespace
