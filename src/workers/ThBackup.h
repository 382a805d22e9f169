#pragma once
// The backup and error-report workers on the worker base: each round reads on the main thread,
// sends from its own thread and concludes on the main thread, then sleeps its interval.

#include "fiscal/Ambiente.h"
#include "workers/Backup.h"
#include "workers/EnviaErro.h"
#include "workers/Trabalhador.h"

#include <chrono>

namespace orv {

class TThBackup : public TTrabalhador {
public:
    static constexpr std::chrono::milliseconds INTERVALO{5000};

    TThBackup(TAmbiente& amb, TExecutorPrincipal& principal,
              std::chrono::milliseconds intervalo = INTERVALO);
    ~TThBackup() override;

protected:
    void ciclo() override;

private:
    TBackupXML fBackup;
};

class TThErro : public TTrabalhador {
public:
    static constexpr std::chrono::milliseconds INTERVALO{10000};

    TThErro(TAmbiente& amb, TExecutorPrincipal& principal,
            std::chrono::milliseconds intervalo = INTERVALO);
    ~TThErro() override;

    // Fixed memory figures for the reports (tests). Set before iniciar().
    TErroLocal& erros() { return fErros; }

protected:
    void ciclo() override;

private:
    TErroLocal fErros;
};

// Whether coupons of this emitter still wait for the backup (main thread). A failing query
// counts as waiting.
bool backupPendente(TAmbiente& amb);

} // namespace orv
