// The liveness responder against a test database: requests of this emitter are answered, others
// are left alone, and the heartbeat goes round 1..5 and back to 0 when stopped.

#include "workers/ThTest.h"

#include "BancoTeste.h"
#include "db/DataModule.h"
#include "sat/OrvSAT.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace orv;
using namespace orv::teste;
using namespace std::chrono_literals;

namespace {

// Dialog stub that shows nothing, confirms every question and returns no input, so a pass never
// waits on a person.
class TSemDialogos : public TDialogos {
public:
    void mensagem(const std::string&, TTipoDialogo) override {}
    bool confirmar(const std::string&) override { return true; }
    std::optional<std::string> entrada(const std::string&, const std::string&, bool) override {
        return std::nullopt;
    }
};

// amb is declared after estado, sat and dialogos, so those members are already constructed when
// the brace initializer passes them in.
struct Ambiente : TBancoComDataModule {
    TOrvSAT sat;
    TEstadoProcesso estado;
    TSemDialogos dialogos;
    TAmbiente amb{estado, dm, sat, log, dialogos};
    Ambiente() {
        EXPECT_TRUE(dm.lerIniVD());
        // "3" matches the CFIECFNFC value 3 of the rows the tests insert.
        estado.emissor = "3";
    }
};

} // namespace

TEST(ThTest, AnswersTheRequestsOfThisEmitterOnly) {
    Ambiente a;
    // Only the first two rows are SAT, emitter 3 and TS. The other three each differ in emitter,
    // type or state and must come out unchanged, as the expected "CT,CT,TS,TS,EN" shows.
    a.banco.executar("INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC) VALUES "
                     "('SAT', 3, 'TS'), ('SAT', 3, 'TS'), ('SAT', 4, 'TS'), ('XYZ', 3, 'TS'), "
                     "('SAT', 3, 'EN')");
    TFilaPrincipal fila;
    TThTest t(a.amb, fila);
    t.Sincronizar();
    EXPECT_EQ(a.banco.valor("SELECT string_agg(CFIPRCNFC, ',' ORDER BY SR_RECNO) FROM ZVNFCCFI"),
              "CT,CT,TS,TS,EN");
    EXPECT_EQ(a.tela.contar("Respondendo aplicação remota..."), 2);

    // A failing statement is logged in red with its own time stamp and the next pass goes on.
    a.estado.emissor = "3 AND";
    // With the emitter "3 AND", the pass's statement fails, which exercises the error path.
    t.Sincronizar();
    ASSERT_FALSE(a.tela.registro.empty());
    const auto& [linha, cor] = a.tela.registro.back();
    EXPECT_EQ(cor, clRed);
    // The line starts with the log's stamp "dd.mm.yy - hh:mm:ss - " (8+3+8+3 = 22 characters). The
    // check below compares offsets 0 and 22, so it sees a second "dd." stamp from the pass itself.
    EXPECT_NE(linha.find("SQL Error"), std::string::npos) << linha;
    // "dd.mm.yy - hh:mm:ss - dd.mm.yy - hh:mm:ss - SQL Error..."
    EXPECT_EQ(linha.substr(22, 3), linha.substr(0, 3)) << linha;
}

TEST(ThTest, HeartbeatGoesRoundAndBackToZero) {
    Ambiente a;
    a.banco.executar(
        "INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC) VALUES ('SAT', 3, 'TS')");
    TFilaPrincipal fila;
    TThTest t(a.amb, fila, 5ms);
    std::mutex m;
    std::vector<int> pulsos;
    // pulsos is guarded by m because the serving loop below reads its size between passes.
    t.aoPulsar = [&](int p) {
        std::lock_guard lk(m);
        pulsos.push_back(p);
    };
    t.iniciar();
    const auto fim = std::chrono::steady_clock::now() + 10s;
    // Serves passes until eight beats are seen or 10 s pass.
    for (;;) {
        fila.aguardarPasso(10ms);
        fila.servirPendentes();
        std::lock_guard lk(m);
        if (pulsos.size() >= 8 || std::chrono::steady_clock::now() > fim) break;
    }
    EXPECT_TRUE(t.parar());
    EXPECT_EQ(t.pulsacao(), 0);
    std::lock_guard lk(m);
    ASSERT_GE(pulsos.size(), 8u);
    // The counter starts at 0, climbs to 5, wraps to 1, and is 0 again after parar. The TS row
    // must end as CT.
    EXPECT_EQ(std::vector<int>(pulsos.begin(), pulsos.begin() + 8),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 1, 2}));
    EXPECT_EQ(pulsos.back(), 0);
    EXPECT_EQ(a.banco.valor("SELECT CFIPRCNFC FROM ZVNFCCFI"), "CT");
}
