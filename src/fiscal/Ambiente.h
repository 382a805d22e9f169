#pragma once
// What the fiscal pipelines and the workers need from the application around them: the settings
// record filled at activation, the process-wide state the window shows, the operator's dialogs,
// and the long-lived parts (data module, SAT component, activity log). The shell owns all of
// them and hands the pipelines one TAmbiente; tests build one from plain objects.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orv {

class TOrvane_DataModule;
class TOrvSAT;
class TSatLog;

// Vendara's and the SAT's settings of this emitter, filled at activation; all text but the code
// page.
struct TVDConfig {
    std::string CLIENTE;       // company name, unscrambled and trimmed
    std::string CFINCGCTR;     // emitter CNPJ
    std::string CFISERCTR;     // company serial number in the POS
    std::string CFIVERCTR_TXT; // text-mode POS version
    std::string CFIRLSCTR_TXT; // text-mode POS release
    std::string CFIVERCTR_WIN; // Windows POS version
    std::string CFIRLSCTR_WIN; // Windows POS release
    std::string CFIVEXCTR_TXT; // text-mode executable number
    std::string CFIVEXCTR_WIN; // Windows executable number
    std::string CFINLJCTR;     // business unit (shop) number
    std::string CFIURECTR;     // "S"/"N", default "N"
    std::string CFICNXCTR;     // "S" online, "M" master, else offline
    std::string CFIMECCTR;     // not used
    std::string CFIDIFCTR;     // not used
    std::string CFINSSCTR;     // SAT serial number
    std::string CFISGLCTR;     // not used
    std::string CFISEQCTR;     // SAT brand code ("7": cdecl binding)
    std::string CFISDLCTR;     // file name of the maker's library
    std::string CFISAMCTR;     // "1" production, else homologation
    std::string CFISSCCTR;     // software house CNPJ
    std::string CFISSACTR;     // signAC
    std::string CFIINECTR;     // emitter IE
    std::string CFIINMCTR;     // emitter IM
    int CFISPGCTR = 0;         // code page for the SAT
    std::string CFISU8CTR;     // "S": texts to the SAT in UTF-8
    std::string CFISVECTR;     // data-entry layout version
    std::string CFISCACTR;     // activation code
    std::string CFISPRCTR;     // network type: "1" DHCP, "2" PPPoE, "3" fixed IP
    std::string CFISPUCTR;     // PPPoE user
    std::string CFISPSCTR;     // PPPoE password
    std::string CFISIPCTR;     // SAT IP address
    std::string CFISMACTR;     // network mask
    std::string CFISGTCTR;     // gateway
    std::string CFISD1CTR;     // DNS 1
    std::string CFISD2CTR;     // DNS 2
    std::string CFICDFCTR;     // not used
    std::string CFIUBFCTR;     // default "S"
    std::string CFIDCPCTR;     // default "2"
    std::string CFIRIFCTR;     // tax regime code ("4": Simples Nacional)
};

// The day's counters shown in the window's three panels.
struct TContadores {
    int emitidos = 0;        // coupons issued today
    int cancelados = 0;      // coupons cancelled today
    int ultimoDocumento = 0; // last document number
    int dia = 0;             // the local day they count (days since 1899-12-30)
};

// Process-wide state, owned by the shell and touched on the main thread only.
struct TEstadoProcesso {
    std::string pastaBase;       // program folder with a trailing delimiter
    std::string pastaIni;        // where the operation INI files are written (= pastaBase)
    bool desenvolvimento = false; // "desenv.set" in the working directory at start
    int ciclo = 0;               // polling cycle 0..3
    int cicloAtual = 0;          // copy taken at the start of a tick
    TContadores contadores;
    TVDConfig config;
    std::string serieVD;         // SER/1, for the error reports
    std::string nomeFantasia;    // FAN/1, for the error reports

    // Local settings as the operator set them (Orvane.ini, section Geral).
    std::string emissor = "1";   // emitter number exactly as typed
    bool desativaBackup = false;
    bool primeiroPlano = false;
    bool iniciarAtivo = false;

    bool lSAT_Enviando = false;  // an emission or cancellation talks to the SAT; blocks closing
    bool lSAT_MsgErro = false;   // an error is pending; drives the blinking

    // The emitter's lock: the server session that holds it (0: none to verify), how to take it
    // back after that session died, and, when it could not be, why processing must stop.
    int pidTrava = 0;
    std::function<bool(std::string& cError)> retomarTrava;
    std::string motivoParada;
    bool vooPreparado = false;   // Orvane's own table of in-flight marks exists
    // Queue rows whose kept mark is in its pause between tries, and until when.
    std::map<std::int64_t, std::chrono::steady_clock::time_point> novasTentativas;
};

// The operator's dialogs. The window shows real ones, the headless run logs messages and answers
// yes, tests answer from a script.
enum class TTipoDialogo { Informacao, Aviso, Erro, Confirmacao };

class TDialogos {
public:
    virtual ~TDialogos() = default;
    // A message with an OK button; returns when it is closed.
    virtual void mensagem(const std::string& texto, TTipoDialogo tipo = TTipoDialogo::Informacao) = 0;
    // Yes/No question; true for Yes.
    virtual bool confirmar(const std::string& texto) = 0;
    // Input box; empty optional when cancelled. `mascarado` hides what is typed.
    virtual std::optional<std::string> entrada(const std::string& titulo, const std::string& rotulo,
                                               bool mascarado) = 0;
};

// Everything a pipeline or a worker's pass works with, passed down as one argument.
struct TAmbiente {
    TEstadoProcesso& estado;
    TOrvane_DataModule& dm;
    TOrvSAT& sat;
    TSatLog& log;
    TDialogos& dialogos;
};

} // namespace orv
