#pragma once
// One Orvane per emitter: two processes polling the same queue would issue the same sale twice.
// The lock is a PostgreSQL advisory lock keyed on the emitter, held on a connection of its own
// for as long as the processing is active; it goes away with the connection, so a process that
// dies frees it, and so does a database restart or a cut session: every change that sends to the
// device checks, in its own transaction, that the lock's session still holds it (fiscal/Voo.h).

#include <memory>
#include <string>

namespace orv {

class TOrvane_DataModule;
class TConexao;

// How the refusal of the lock begins when another instance holds it (and not because the database
// could not be reached).
inline constexpr const char* kOutraInstancia = "Outro Orvane já está ativo";

// First half of the lock's key: this program's own space among the database's advisory locks.
inline constexpr int kEspacoTravaOrvane = 0x4F52565A; // "ORVZ"

class TTravaEmissor {
public:
    TTravaEmissor();
    ~TTravaEmissor();
    TTravaEmissor(const TTravaEmissor&) = delete;
    TTravaEmissor& operator=(const TTravaEmissor&) = delete;

    // Takes the lock for `emissor` on a new connection to Vendara's database (the data module's
    // settings). False with a clear reason when another instance holds it or the database cannot
    // be reached. Taking it again while held does nothing.
    bool adquirir(TOrvane_DataModule& dm, int emissor, std::string& cError);
    // Gives the lock back and closes its connection (nothing to do when not held).
    void liberar();
    bool ativa() const;
    // The server session holding the lock (0: not held).
    int pid() const { return fPid; }

private:
    std::unique_ptr<TConexao> fConexao;
    int fEmissor = 0;
    int fPid = 0;
};

} // namespace orv
