#pragma once
// The shell of the program in this process, for the measuring runs: the real application object
// (settings, data module, SAT component, polling tick and fiscal pipelines) on a shop's folder,
// with dialogs that answer themselves. No event loop runs: the runs call the tick themselves.

#include "Loja.h"
#include "app/Aplicacao.h"
#include "app/OperacoesFiscais.h"
#include "fiscal/Ambiente.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv::bench {

class TDialogosBench : public TDialogos {
public:
    std::vector<std::string> mensagens;
    void mensagem(const std::string& texto, TTipoDialogo) override { mensagens.push_back(texto); }
    bool confirmar(const std::string&) override { return true; }
    std::optional<std::string> entrada(const std::string&, const std::string&, bool) override {
        return std::nullopt;
    }
};

class TOrvaneBench {
public:
    // `emitir` wraps the real emission (it receives it as its last argument); none: the real
    // one as it is.
    using TEmissao =
        std::function<bool(TAmbiente&, const std::string&,
                           const std::function<bool(TAmbiente&, const std::string&)>&)>;
    explicit TOrvaneBench(TLoja& loja, TEmissao emitir = {});
    ~TOrvaneBench();

    TAplicacao& app() { return fApp; }
    // One polling tick, as the timer would run it.
    void tick() { fApp.tmOperTimer(); }
    // Ticks until no sale of emitter 1 waits; the number of ticks.
    int esvaziar(TLoja& loja, int limite = 1000000);

private:
    TDialogosBench fDialogos;
    TAplicacao fApp;
};

} // namespace orv::bench
