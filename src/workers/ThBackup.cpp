/*
 * Runs the backup and error-report workers, whose rounds share one shape. The pending work is read
 * on the main thread, sent from the worker thread and concluded on the main thread, and then the
 * worker sleeps its interval. backupPendente counts on the main thread the coupons of this emitter
 * still waiting for the backup.
 */
#include "workers/ThBackup.h"

#include "db/DataModule.h"

namespace orv {

TThBackup::TThBackup(TAmbiente& amb, TExecutorPrincipal& principal,
                     std::chrono::milliseconds intervalo)
    : TTrabalhador("TThBackup", intervalo, principal), fBackup(amb) {}

TThBackup::~TThBackup() {
    // Stops here rather than in the base destructor, because by then fBackup would already be
    // destroyed while a round might still use it.
    parar();
}

void TThBackup::ciclo() {
    TLoteBackup lote;
    // When the executor refused the read, naPrincipal returns false and the round sends nothing
    // and concludes nothing.
    if (naPrincipal([&] { lote = fBackup.lerPendentes(); }) && lote.ativo) {
        // Only the store is waited for here; a stop request ends the round after the coupon
        // under way, and what the store took is still marked.
        TBackupXML::enviar(lote, [this] { return pararSolicitado(); });
        naPrincipal([&] { fBackup.concluir(lote); });
    }
    dormir();
}

TThErro::TThErro(TAmbiente& amb, TExecutorPrincipal& principal, std::chrono::milliseconds intervalo)
    : TTrabalhador("TThErro", intervalo, principal), fErros(amb) {}

TThErro::~TThErro() {
    // Stopped before fErros is destroyed, for the same reason as the backup worker.
    parar();
}

void TThErro::ciclo() {
    TLoteErro lote;
    if (naPrincipal([&] { lote = fErros.lerPendente(); }) && lote.encontrado) {
        TErroLocal::enviar(lote, [this] { return pararSolicitado(); });
        // Concluded even when the send was interrupted; concluir keeps the record in that case.
        naPrincipal([&] { fErros.concluir(lote); });
    }
    dormir();
}

bool backupPendente(TAmbiente& amb) {
    TOrvane_DataModule& dm = amb.dm;
    TConsulta qry(&dm.cncSelect);
    std::string cError;
    // A non-numeric emitter setting becomes 0 through inteiroOuZero, so the count then covers
    // emitter 0.
    std::string sql = "SELECT COUNT(*) AS PENDENTES FROM ZVNFCCFI WHERE CFIBK1NFC IN ( 'E', 'C' ) "
                      "AND CFITIPNFC = 'SAT' AND CFIECFNFC = " +
                      std::to_string(inteiroOuZero(amb.estado.emissor));
    // A failed query, or a missing or unreadable count, answers true, so callers treat the state
    // as still pending.
    if (!dm.fisSqlSelect(qry, sql, cError, false)) return true;
    try {
        return qry.FieldByName("PENDENTES").AsInteger() > 0;
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace orv
