// The backup and error workers on their threads: the main thread only reads and marks, the
// stores are waited for elsewhere, so a store that never answers does not hold the main thread.

#include "workers/ThBackup.h"

#include "AmbienteRemoto.h"
#include "db/SqlTexto.h"
#include "support/Substituicoes.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace orv;
using namespace orv::teste;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

class Trabalhadores : public ::testing::Test {
protected:
    TAmbienteRemoto a;
    TFilaPrincipal fila;
    milliseconds maiorPasso{0};

    void SetUp() override {
        setenv("ORVANE_URL_IP", "http://127.0.0.1:1/json", 1);
        const std::string xml = trocarEspeciais(lerDado("cfe_autorizado.xml"), 0);
        for (int i = 0; i < 3; ++i)
            a.vendara.executar("INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFIXMLNFC, "
                               "CFIBK1NFC) VALUES ('SAT', 1, 'CE', " +
                               sqlTexto(xml) + ", 'E')");
        a.vendara.executar("INSERT INTO ZVODECFI ( CFITIPODE, CFIPRCODE, CFIINFODE ) VALUES "
                           "( 'SAT', 'EME', 'Status 1' )");
    }
    void TearDown() override { unsetenv("ORVANE_URL_IP"); }

    // Serves the passes as the event loop would, timing each, until `pronto` or 20 s.
    template <class F> bool servirAte(F pronto) {
        const auto fim = steady_clock::now() + 20s;
        while (!pronto()) {
            if (steady_clock::now() > fim) return false;
            fila.aguardarPasso(10ms);
            const auto t0 = steady_clock::now();
            fila.servirPendentes();
            maiorPasso =
                std::max(maiorPasso, duration_cast<milliseconds>(steady_clock::now() - t0));
        }
        return true;
    }
    int marcados() {
        return std::stoi(
            a.vendara.valor("SELECT count(*) FROM ZVNFCCFI WHERE CFIBK1NFC IN ('E', 'C')"));
    }
    int registros() { return std::stoi(a.vendara.valor("SELECT count(*) FROM ZVODECFI")); }
};

TEST_F(Trabalhadores, SendFromTheirOwnThreads) {
    TThBackup backup(a.amb, fila, 50ms);
    TThErro erro(a.amb, fila, 50ms);
    backup.iniciar();
    erro.iniciar();
    ASSERT_TRUE(servirAte([&] { return marcados() == 0 && registros() == 0; }));
    EXPECT_TRUE(backup.parar());
    EXPECT_TRUE(erro.parar());
    EXPECT_EQ(a.contarRemoto("ZVXMLNFE"), 3);
    EXPECT_EQ(a.contarRemoto("ZVERROS"), 1);
    EXPECT_EQ(a.view.contar(" - Ok."), 1);
    EXPECT_GE(a.view.contar(" - Ok"), 2);
}

TEST_F(Trabalhadores, StoresThatNeverAnswerDoNotHoldTheMainThread) {
    TEscuta mudo;
    a.apontarRemotos(mudo.porta());
    TThBackup backup(a.amb, fila, 50ms);
    TThErro erro(a.amb, fila, 50ms);
    backup.iniciar();
    erro.iniciar();
    // The backup gives up on the store and says so; the error record had its one attempt.
    ASSERT_TRUE(
        servirAte([&] { return a.view.contar("Erro: Erro: SQL Error") > 0 && registros() == 0; }));
    EXPECT_EQ(marcados(), 3);
    EXPECT_GT(mudo.conexoes(), 0);
    // A remote attempt made on the main thread would hold a pass for the 3 s connect time-out;
    // the bound stays well under that and above what a loaded machine adds to a local pass.
    EXPECT_LT(maiorPasso, 1000ms);
    EXPECT_EQ(a.view.contar(" - Ok"), 0);
}

// Stopping does not wait for a store that does not answer: the attempt under way is given up
// and counts as none (the record stays for the next activation).
TEST_F(Trabalhadores, StoppingGivesUpTheConnectionUnderWay) {
    TEscuta mudo;
    a.apontarRemotos(mudo.porta());
    TThBackup backup(a.amb, fila, 50ms);
    TThErro erro(a.amb, fila, 50ms);
    backup.iniciar();
    erro.iniciar();
    ASSERT_TRUE(servirAte([&] { return mudo.conexoes() >= 2; }));
    const auto t0 = steady_clock::now();
    EXPECT_TRUE(backup.parar());
    EXPECT_TRUE(erro.parar());
    EXPECT_LT(steady_clock::now() - t0, 1s);
    EXPECT_EQ(registros(), 1);
    EXPECT_EQ(marcados(), 3);
    EXPECT_EQ(a.view.contar("SQL Error"), 0);
}

TEST_F(Trabalhadores, SwitchedOffBackupAndPendingCount) {
    EXPECT_TRUE(backupPendente(a.amb));
    a.estado.desativaBackup = true;
    TThBackup backup(a.amb, fila, 10ms);
    backup.iniciar();
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(servirAte([] { return true; }));
    EXPECT_TRUE(backup.parar());
    EXPECT_EQ(marcados(), 3);
    a.vendara.executar("UPDATE ZVNFCCFI SET CFIBK1NFC = 'X'");
    EXPECT_FALSE(backupPendente(a.amb));
}

} // namespace
