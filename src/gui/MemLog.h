#pragma once
// The activity log box: a read-only rich-text box with one coloured line per log line. It is the
// on-screen side of satlog; blinking and the message box are the window's and come in as
// callbacks.

#include "support/Log.h"

#include <QTextEdit>

#include <functional>

namespace orv {

class TMemLog : public QTextEdit, public TLogView {
    Q_OBJECT
public:
    explicit TMemLog(QWidget* parent = nullptr);

    int linhas() const override;
    void limpar() override;
    bool adicionarLinha(const std::string& linha, TColor cor) override;
    void piscar() override;
    void processarEventos() override;
    void mostrarMensagem(const std::string& texto) override;

    std::function<void()> aoPiscar;
    std::function<void(const std::string&)> aoMostrarMensagem;

    // Text and colour of line `i` (0-based), as the box holds them.
    QString textoLinha(int i) const;
    TColor corLinha(int i) const;

signals:
    void focoRecebido();

protected:
    void focusInEvent(QFocusEvent* e) override;
};

} // namespace orv
