#pragma once
// What the polling loop and the activation call in the fiscal layer, as one small set of
// functions. operacoesFiscais() gives the real pipelines and the emitter lock; a test that only
// looks at the loop's own rules can put in its own.

#include "fiscal/Ambiente.h"

#include <functional>
#include <string>

namespace orv {

class TOrvane_DataModule;

struct TOperacoesFiscais {
    std::function<bool(TAmbiente&, const std::string& cArquivoIni)> emitirVenda;
    std::function<bool(TAmbiente&, const std::string& cArquivoIni)> cancelarVenda;
    std::function<void(TAmbiente&, int nErro, const std::string& cMsg)> gravarErro;
    // At activation, after the settings are read.
    std::function<void(TAmbiente&)> verificarRecuperacao;
    // One processing per emitter: taken at activation (false with the reason), given back at
    // deactivation.
    std::function<bool(TOrvane_DataModule&, int emissor, std::string& cError)> travarEmissor;
    std::function<void()> liberarEmissor;
    // The server session that holds the lock (0: none), so that each send can verify it.
    std::function<int()> pidTrava;
};

// The real ones (the pipelines of the fiscal layer and its emitter lock).
TOperacoesFiscais operacoesFiscais();

} // namespace orv
