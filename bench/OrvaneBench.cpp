/*
 * Wraps the application for benchmarks, optionally routing the real emitirVenda through a caller's
 * wrapper, and activates it at construction.
 */
#include "OrvaneBench.h"

#include <stdexcept>

namespace orv::bench {

// fDialogos is declared before fApp, so it is built before fApp receives it.
TOrvaneBench::TOrvaneBench(TLoja& loja, TEmissao emitir) : fApp(loja.pasta(), fDialogos) {
    TOperacoesFiscais ops = operacoesFiscais();
    if (emitir) {
        // The original is copied first, so the wrapper calls it and not itself.
        auto real = ops.emitirVenda;
        ops.emitirVenda = [emitir, real](TAmbiente& amb, const std::string& ini) {
            return emitir(amb, ini, real);
        };
    }
    fApp.setOperacoes(ops);
    if (!fApp.ativar()) {
        std::string motivo = fDialogos.mensagens.empty() ? "" : fDialogos.mensagens.back();
        throw std::runtime_error("Orvane não foi ativado: " + motivo);
    }
}

TOrvaneBench::~TOrvaneBench() {
    fApp.fisInativar(false);
}

int TOrvaneBench::esvaziar(TLoja& loja, int limite) {
    int ticks = 0;
    // Returns 0 if the queue is already empty, and at most `limite`.
    while (ticks < limite &&
           valor(loja.conexao(), "SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'EN'") != "0") {
        tick();
        ++ticks;
    }
    return ticks;
}

} // namespace orv::bench
