#pragma once
// The error reporter: failures the pipelines queued in ZVODECFI (status 'EME') go one per pass,
// oldest first, to the maker's support store (ZVERROS) with a description of the machine, and
// the local record is deleted after its one attempt, sent or not.
//
// As with the backup, a pass is three steps: the record is read and the report put together on
// the main thread (TErroLocal::lerPendente), TEnviaErro sends it from the worker's own thread
// (connection, public address, insert), and the main thread logs and deletes the record
// (TErroLocal::concluir).

#include "db/Conexao.h"
#include "fiscal/Ambiente.h"
#include "support/Maquina.h"
#include "workers/Remoto.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orv {

// Sends one report. Touches nothing but its own fields, so it may live on any one thread.
class TEnviaErro {
public:
    // Reads the memory figures (or takes `memoria`) and the local host name and address.
    explicit TEnviaErro(const TDestinoRemoto& destino,
                        std::optional<TMemoria> memoria = std::nullopt);
    ~TEnviaErro();
    TEnviaErro(const TEnviaErro&) = delete;
    TEnviaErro& operator=(const TEnviaErro&) = delete;

    TConexao cncBDAux;
    TConsulta qryBDAux;
    std::string MsgErro;
    std::string PC_NOME;
    std::string PC_IP;
    std::string CFISERCTR;
    std::string CFINOMCTR;
    std::string SISTEMA = "Orvane";
    std::string VERSAO = "1.0.012";
    int LJECF = 0;
    int LJNCX = 0;
    int LJTERM = 0;
    std::string BD_Nome;
    std::string BD_Ip;
    std::string BD_Conexao = "orvane";
    long double MEM_Total = 0; // GiB
    long double MEM_EmUso = 0; // GiB
    std::string TxtErro;
    std::string urlIp; // the IP-echo service asked for the public address
    // Asked while the store is waited for; true ends the attempt (the worker is stopping).
    std::function<bool()> interromper;

    // Connects, asks the public address and inserts the report. False with MsgErro on failure.
    bool Executar();

    // The INSERT with the processor name and public address given.
    std::string montarInsert(const std::string& processador, const std::string& ipInternet) const;

private:
    TDestinoRemoto fDestino;
};

// The report text of one ZVODECFI record (lines separated by CR LF).
struct TRegistroErro {
    std::string CFIORIODE, CFIOPEODE, CFITIPODE, CFISERODE, CFIINFODE;
};
std::string montarTxtErro(const TEstadoProcesso& estado, const TRegistroErro& registro);

// A text as the platform reads an integer setting: 0 when it is not one.
int inteiroOuZero(const std::string& texto);

// What one pass carries from step to step.
struct TLoteErro {
    bool encontrado = false; // a record waits
    std::int64_t recno = 0;
    TDestinoRemoto destino;
    std::optional<TMemoria> memoria;
    // The fields of TEnviaErro filled on the main thread.
    std::string CFISERCTR, CFINOMCTR, BD_Nome, BD_Ip, TxtErro, urlIp;
    int LJECF = 0, LJNCX = 0, LJTERM = 0;
    // Filled by the worker.
    bool enviado = false;
    bool interrompido = false; // given up because the worker is stopping: no attempt made
    std::string MsgErro;
};

class TErroLocal {
public:
    explicit TErroLocal(TAmbiente& amb);

    // Fixed memory figures for the reports (tests); none: the machine's.
    std::optional<TMemoria> memoria;

    // Main thread: the oldest waiting record and its report.
    TLoteErro lerPendente();
    // Worker thread: sends the report. `parar` ends a connection attempt under way.
    static void enviar(TLoteErro& lote, const std::function<bool()>& parar = {});
    // Main thread: "Ok." when sent, then the record is deleted (kept when the attempt was
    // interrupted).
    void concluir(TLoteErro& lote);

    // The three steps in a row on the calling (main) thread.
    void Sincronizar();

private:
    TAmbiente& fAmb;
};

} // namespace orv
