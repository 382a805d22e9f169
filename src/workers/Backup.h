#pragma once
// The XML backup: every coupon this emitter issued or cancelled is copied to the maker's fiscal
// store (ZVXMLNFE). The pipelines mark a queue row with 'E' (issued) or 'C' (cancelled) in
// CFIBK1NFC; a pass takes up to five marked rows, oldest first, sends one store row per coupon
// and marks the queue row ' ' (backed up), or 'X' when its XML cannot be used.
//
// A pass is three steps so that the shop never waits on the internet: the rows are read, parsed
// and turned into statements on the main thread (lerPendentes), sent from the worker's own
// thread (enviar, which touches nothing of the shop), and marked and logged back on the main
// thread (concluir).

#include "fiscal/Ambiente.h"
#include "workers/Remoto.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv {

class TCFe;
namespace canc {
class TCFeCanc;
}

// One coupon on its way to the store.
struct TCupomBackup {
    std::int64_t recno = 0; // SR_RECNO of the queue row
    char marcador = 'E';    // the marker it was read with
    std::string insert;     // the store's INSERT
    bool tentado = false;   // the worker tried to send it
    bool enviado = false;   // the store took it
    std::string erro;       // why not ("Erro: " + message)
};

// What one pass carries from step to step.
struct TLoteBackup {
    bool ativo = false; // the pass ran (backup on and the rows read)
    TDestinoRemoto destino;
    std::vector<TCupomBackup> cupons;
    // The pass's message by row order: what the first step decided for rows that go nowhere,
    // and a slot for each coupon sent.
    struct TMensagem {
        int cupom = -1;        // index into cupons, or -1 for a message of its own
        std::string texto;     // the message of a row that was not sent
        bool reenviar = false; // the row stays marked for a later pass
    };
    std::vector<TMensagem> mensagens;
};

// The store's INSERT for one coupon. `xmlVenda` is the sale XML as read back (without the
// storage substitutions); for a cancellation the date and version come from `canc`.
std::string montarInsertBackup(const std::string& cnpj, const std::string& tipo,
                               const std::string& xmlVenda, bool cancelamento, const TCFe& cfe,
                               const canc::TCFeCanc& canc);

// Sends one coupon on a connection of its own (worker thread). False with cupom.erro filled.
bool enviarBackupXML(const TDestinoRemoto& destino, TCupomBackup& cupom);

class TBackupXML {
public:
    explicit TBackupXML(TAmbiente& amb);

    // Main thread. Nothing when the backup is switched off. Reads up to five marked rows of this
    // emitter, marks 'X' those without usable XML and builds the statements of the others.
    TLoteBackup lerPendentes();
    // Worker thread: sends the coupons in order. After a connection failure the rest of the lot
    // is not tried (the store is out of reach; they keep their markers). `parar` stops between
    // coupons and also ends a connection attempt under way; the coupons not sent then count as
    // not tried.
    static void enviar(TLoteBackup& lote, const std::function<bool()>& parar = {});
    // Main thread: marks what the store took and logs the pass's message.
    void concluir(TLoteBackup& lote);

    // The three steps in a row on the calling (main) thread.
    void Sincronizar();

    // marcarBackup: sets the row's marker, but only while it still holds `anterior` (a row may
    // have been cancelled since it was read). False with the reason on failure.
    bool marcarBackup(std::int64_t recno, char marcador, char anterior, std::string& cError);

private:
    TAmbiente& fAmb;
};

} // namespace orv
