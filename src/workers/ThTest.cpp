/*
 * Runs the liveness responder. Each round hands Sincronizar to the main thread, sleeps, then moves
 * the heartbeat. Sincronizar answers test requests by changing each matching queue row from "TS"
 * to "CT". The heartbeat position is atomic because other threads read it through pulsacao, while
 * aoPulsar is called on the worker thread.
 */
#include "workers/ThTest.h"

#include "db/DataModule.h"
#include "db/SqlTexto.h"

#include <vector>

namespace orv {

TThTest::TThTest(TAmbiente& amb, TExecutorPrincipal& principal, std::chrono::milliseconds intervalo)
    : TTrabalhador("TThTest", intervalo, principal), fAmb(amb) {}

TThTest::~TThTest() {
    parar();
}

void TThTest::pulsar(int posicao) {
    fPosicao = posicao;
    if (aoPulsar) aoPulsar(posicao);
}

void TThTest::aoIniciar() {
    pulsar(0);
}

void TThTest::ciclo() {
    // Cycles 1, 2, 3, 4, 5, 1: from 5, 5 % 5 + 1 gives 1; the first round, from 0, gives 1.
    int nCount = fCount.load() % 5 + 1;
    fCount = nCount;
    naPrincipal([this] { Sincronizar(); });
    // The heartbeat moves after the sleep; a stop cuts the sleep short, and this last pulse still
    // fires before aoTerminar sets it back to 0.
    dormir();
    pulsar(nCount);
}

void TThTest::aoTerminar() {
    pulsar(0);
}

void TThTest::Sincronizar() {
    auto& dm = fAmb.dm;
    auto& log = fAmb.log;
    const std::string& cEmissor = fAmb.estado.emissor;
    std::string cError;
    std::string cSql =
        "SELECT " + sqlTexto("SAT") + " AS CFITABFIS, " + "CFIVMFNFC AS CFIVMFFIS, " +
        "CFITIPNFC AS CFIPRCFIS, " + "ZVNFCCFI.SR_RECNO AS SR_RECNO " + "FROM ZVNFCCFI " +
        "WHERE ( CFITIPNFC = " + sqlTexto("SAT") + " ) AND " + "( CFIPRCNFC = " + sqlTexto("TS") +
        " ) AND " + "( CFIECFNFC = " + cEmissor + " )";
    auto& qry = dm.qryTest;
    // On a failed select the error is logged in red and nothing is updated this round.
    if (!dm.fisSqlSelect(qry, cSql, cError)) {
        log.satlog(TSatLog::formatarLinha(log.agora(), cError), clRed);
        return;
    }
    // The rows are taken first: logging lets events run, and the query must not move under us.
    std::vector<std::string> recnos;
    for (qry.First(); !qry.Eof(); qry.Next())
        recnos.push_back(qry.FieldByName("SR_RECNO").AsString());
    qry.Close();
    // Each row is updated on its own; a failed update is logged and the remaining rows are still
    // answered.
    for (const auto& recno : recnos) {
        log.satlog("Respondendo aplicação remota...");
        std::string cUpd =
            "UPDATE ZVNFCCFI SET CFIPRCNFC = " + sqlVarToStr(TVariante(std::string("CT")), "C") +
            " WHERE ( SR_RECNO = " + recno + " )";
        if (!dm.fisSqlUpdate(cUpd, cError))
            log.satlog(TSatLog::formatarLinha(log.agora(), cError), clRed);
    }
}

} // namespace orv
