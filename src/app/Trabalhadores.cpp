/*
 * Registers with the shell two worker factories, building a TThBackup or a TThErro from the
 * environment and main executor, and the backupPendente check the shell calls through
 * app.backupPendente().
 */
#include "app/Trabalhadores.h"

#include "app/Aplicacao.h"
#include "workers/ThBackup.h"

namespace orv {

void instalarTrabalhadores(TAplicacao& app) {
    app.setFabricaBackup([](TAmbiente& amb, TExecutorPrincipal& principal) {
        return std::unique_ptr<TTrabalhador>(std::make_unique<TThBackup>(amb, principal));
    });
    app.setFabricaErro([](TAmbiente& amb, TExecutorPrincipal& principal) {
        return std::unique_ptr<TTrabalhador>(std::make_unique<TThErro>(amb, principal));
    });
    app.setBackupPendente([](TAmbiente& amb) { return backupPendente(amb); });
}

} // namespace orv
