/*
 * Builds the real fiscal entry points as lambdas over the fiscal library functions.
 */
#include "app/OperacoesFiscais.h"

#include "fiscal/Cancelamento.h"
#include "fiscal/Emissao.h"
#include "fiscal/TravaEmissor.h"

#include <memory>

namespace orv {

TOperacoesFiscais operacoesFiscais() {
    TOperacoesFiscais ops;
    ops.emitirVenda = [](TAmbiente& amb, const std::string& ini) { return emitirVenda(amb, ini); };
    ops.cancelarVenda = [](TAmbiente& amb, const std::string& ini) {
        return cancelarVenda(amb, ini);
    };
    ops.gravarErro = [](TAmbiente& amb, int n, const std::string& msg) { gravarErro(amb, n, msg); };
    ops.verificarRecuperacao = [](TAmbiente& amb) { verificarRecuperacao(amb); };
    // One lock is shared by the three lambdas, so acquiring, releasing and the pid read act on the
    // same lock. It lives as long as any copy of these operations.
    auto trava = std::make_shared<TTravaEmissor>();
    ops.travarEmissor = [trava](TOrvane_DataModule& dm, int emissor, std::string& cError) {
        return trava->adquirir(dm, emissor, cError);
    };
    ops.liberarEmissor = [trava] { trava->liberar(); };
    ops.pidTrava = [trava] { return trava->pid(); };
    return ops;
}

} // namespace orv
