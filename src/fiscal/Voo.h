#pragma once
// The in-flight marks: what this emitter sent to the device and has not recorded yet. Before a
// sale or a cancellation reaches the device, a row of Orvane's own table ORVVOO names the exact
// queue row (its SR_RECNO), the kind of command and the device session number about to be used,
// with the entry document and the INI text as sent. Whatever stops the program, the next run
// finds the mark and asks the device about that session: a coupon is recorded on the marked row
// only when the device's answer for that session (or the saved authorised file) holds the very
// sale that was sent. What cannot be proven stays marked, is reported once, and waits for the
// device or for a person (`orvane-tool fila resolver`). Vendara's tables keep their meaning;
// the control row of ZVCCECFI is still written for whoever reads it, but decides nothing.

#include "fiscal/Ambiente.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv {

class TCFe;
class TOrvSAT;
struct TSATInfo;

struct TMarcaVoo {
    std::int64_t id = 0;
    int emissor = 0;
    std::int64_t fila = 0;  // ZVNFCCFI.SR_RECNO
    char tipo = 'V';        // 'V' sale, 'C' cancellation
    int sessao = 0;         // device session number of the command
    std::string serie;      // device serial at the time
    std::string ultimo;     // the device's last key before the command
    std::string chave;      // cancellation: "CFe" + key of the coupon cancelled
    std::string comando;    // the row's INI text as sent (the sale's items come from it)
    std::string entrada;    // the entry document as sent (sale)
    std::string situacao;   // "IN" in flight, "PE" kept (not proven), "GR" made, not recorded
    std::string motivo;     // why it is kept (the last distinct failure)
    int tentativas = 0;
};

// Creates ORVVOO and the row-count guard when missing (idempotent, safe against a second
// instance doing the same at once). False with the database message.
bool prepararVoo(TAmbiente& amb, std::string& cError);
// Its statements, for a database prepared by other means (the benchmarks' twin database).
std::string sqlCriarVoo();
// The same once per process state (amb.estado.vooPreparado).
bool prepararVooUmaVez(TAmbiente& amb, std::string& cError);

// The rejection code (CCCC) of the component's last sale or cancellation answer.
std::string rejeicaoSAT(const TOrvSAT& sat);

// Marks of an emitter (all of them, or only those of one queue row when nFila is not 0).
bool lerMarcas(TAmbiente& amb, int nEmissor, std::int64_t nFila, std::vector<TMarcaVoo>& marcas,
               std::string& cError);

// A statement that fails the whole script with `mensagem` unless `comando` (an INSERT, UPDATE or
// DELETE with "RETURNING 1") changed exactly `esperadas` rows.
std::string sqlExigirLinhas(const std::string& comando, int esperadas, const std::string& mensagem);

// The mark's insert, guarded by the emitter's lock when `pidTrava` is not 0: the script fails
// with kTravaPerdida in its message when that server session no longer holds the lock.
std::string sqlMarcar(const TMarcaVoo& m, int pidTrava);
inline constexpr const char* kTravaPerdida = "ORVANE-TRAVA-PERDIDA";
// Removes the mark of a row and kind (exactly one, or the script fails).
std::string sqlApagarMarca(const TMarcaVoo& m);

// Persists the mark, with `cExtra` in the same transaction, before the device is called. A lock
// found lost is taken back once; when it cannot be, processing must stop and
// amb.estado.motivoParada says why. False with the reason.
bool gravarMarca(TAmbiente& amb, const TMarcaVoo& m, const std::string& cExtra,
                 std::string& cError);

// The emitter's lock is still held (by its own server session), or taken back; when it cannot
// be, processing must stop (amb.estado.motivoParada). Settling marks writes into the queue, so it
// runs only under the lock too. True without a lock to verify.
bool verificarTrava(TAmbiente& amb, int nEmissor, std::string& cError);

// While it lives, the component numbers its commands with the mark's session.
class TSessaoMarcada {
public:
    TSessaoMarcada(TOrvSAT& sat, int sessao);
    ~TSessaoMarcada();
    TSessaoMarcada(const TSessaoMarcada&) = delete;
    TSessaoMarcada& operator=(const TSessaoMarcada&) = delete;

private:
    TOrvSAT& fSat;
    std::function<void(int&)> fAnterior;
};

// Keeps a mark that could not be settled: its state, the reason, one more try after a pause.
// Logged in red and queued for the maker only when the reason is new; a repeated one is a black
// line.
void manterMarca(TAmbiente& amb, TMarcaVoo& m, const std::string& cSituacao,
                 const std::string& cMotivo);

// The reason a kept mark is shown and reported with: the same words for the same failure, so
// that a failure repeated by every retry is reported once.
std::string motivoPendente(const TMarcaVoo& m, const std::string& cMotivo);

// A session number for the next fiscal command, none of the kept marks' numbers.
int sortearSessao(const std::vector<TMarcaVoo>& marcas);

// The authorised coupon holds the sale of the entry document: same items (code, description,
// quantity, unit price, discounts), payments, buyer, subtotal adjustments and additional info.
bool mesmaVenda(const TCFe& autorizado, const std::string& cEntrada);

// Within a running program a kept mark is tried again only after a growing pause; a restart
// tries every mark at once. True while the row `nFila` must wait.
bool aguardandoNovaTentativa(TAmbiente& amb, std::int64_t nFila);
void adiarNovaTentativa(TAmbiente& amb, std::int64_t nFila, int nTentativas);
void liberarNovaTentativa(TAmbiente& amb, std::int64_t nFila);

} // namespace orv
