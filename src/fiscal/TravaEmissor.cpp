/*
 * Keeps one emitter's PostgreSQL advisory lock on a connection owned by the object. adquirir opens
 * that connection through the data module and tries pg_try_advisory_lock on the key
 * (kEspacoOrvane, emissor). When the lock is refused, it looks up the holding session to name it.
 * After success the connection, the emitter and the server pid are kept together, and liberar
 * unlocks, disconnects and clears all three. The destructor calls liberar.
 */
#include "fiscal/TravaEmissor.h"

#include "db/Conexao.h"
#include "db/DataModule.h"

namespace orv {

namespace {
constexpr int kEspacoOrvane = kEspacoTravaOrvane;
} // namespace

TTravaEmissor::TTravaEmissor() = default;
TTravaEmissor::~TTravaEmissor() {
    liberar();
}

// A dropped connection makes this false even while fConexao is still set, so the next adquirir for
// the same emitter reconnects.
bool TTravaEmissor::ativa() const {
    return fConexao && fConexao->Connected();
}

bool TTravaEmissor::adquirir(TOrvane_DataModule& dm, int emissor, std::string& cError) {
    // The same emitter on a live connection is a no-op. Any other emitter releases the current
    // lock first, so one object holds at most one lock.
    if (ativa() && fEmissor == emissor) return true;
    liberar();
    auto conexao = std::make_unique<TConexao>();
    // The lock's own connection is no news for the data module's connection state.
    const int estado = dm.estadoConexao;
    const bool conectou = dm.conectarBanco(*conexao, cError);
    dm.estadoConexao = estado;
    if (!conectou) return false;
    // Both halves are integers from this code, so the key can go into the SQL text as is.
    const std::string chave = std::to_string(kEspacoOrvane) + ", " + std::to_string(emissor);
    try {
        TConsulta q(conexao.get());
        q.SQL = "SELECT pg_try_advisory_lock(" + chave + ") AS TRAVOU";
        q.Open();
        // The try variant answers at once with false instead of waiting for the holder.
        if (!q.FieldByName("TRAVOU").AsBoolean()) {
            std::string quem;
            // For a lock keyed on two integers, pg_locks holds the first in classid and the second
            // in objid.
            q.SQL = "SELECT COALESCE( HOST( a.client_addr ), 'local' ) AS ORIGEM, a.pid AS PID "
                    "FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE "
                    "l.locktype = 'advisory' AND l.granted AND l.classid = " +
                    std::to_string(kEspacoOrvane) + " AND l.objid = " + std::to_string(emissor) +
                    " LIMIT 1";
            // A failed lookup only leaves the holder out of the message.
            try {
                q.Open();
                if (!q.IsEmpty())
                    quem = " (conexão " + q.FieldByName("PID").AsString() + " de " +
                           q.FieldByName("ORIGEM").AsString() + ")";
            } catch (const std::exception&) {
            }
            // Starting with kOutraInstancia lets callers tell this refusal apart from a database
            // failure.
            cError = std::string(kOutraInstancia) + " para o emissor " + std::to_string(emissor) +
                     " neste banco de dados" + quem +
                     ". Duas instâncias emitiriam as mesmas vendas em dobro: desative a outra "
                     "antes de ativar esta.";
            conexao->Disconnect();
            return false;
        }
    } catch (const std::exception& e) {
        cError = e.what();
        conexao->Disconnect();
        return false;
    }
    // Read before the connection is moved. pid() reports it until liberar.
    fPid = conexao->pidServidor();
    fConexao = std::move(conexao);
    fEmissor = emissor;
    return true;
}

void TTravaEmissor::liberar() {
    // Nothing is held, so there is nothing to do. This also makes a second call, or the destructor
    // after liberar, harmless.
    if (!fConexao) return;
    // Closing the session frees the lock even when the unlock itself fails.
    try {
        if (fConexao->Connected())
            fConexao->executar("SELECT pg_advisory_unlock(" + std::to_string(kEspacoOrvane) + ", " +
                               std::to_string(fEmissor) + ")");
    } catch (const std::exception&) {
    }
    fConexao->Disconnect();
    fConexao.reset();
    // Clearing the emitter and pid makes pid() return 0 and keeps ativa() false until the next
    // adquirir.
    fEmissor = 0;
    fPid = 0;
}

} // namespace orv
