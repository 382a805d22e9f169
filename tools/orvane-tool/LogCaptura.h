#pragma once
// A log view for the commands: nothing reaches a screen; the messages the data module or the
// component would have shown in a box are kept, so that a command can tell the first one.

#include "support/Log.h"

#include <string>
#include <vector>

namespace orvtool {

class LogCaptura : public orv::TLogView {
public:
    std::vector<std::string> mensagens;
    int linhas() const override { return 0; }
    void limpar() override {}
    bool adicionarLinha(const std::string&, orv::TColor) override { return true; }
    void piscar() override {}
    void processarEventos() override {}
    void mostrarMensagem(const std::string& texto) override { mensagens.push_back(texto); }
};

} // namespace orvtool
