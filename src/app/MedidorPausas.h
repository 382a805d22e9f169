#pragma once
// Watches the main thread's event loop: a short timer notes how late it fires, so the longest
// time the loop stood still (nothing served, no window redrawn) is known. For measurements of
// the headless run (ORVANE_MEDIR_PAUSAS=1). On standard error it writes each new longest pause
// of 50 ms or more with the moment it ended, in milliseconds since 1970 ("Pausa do laço
// principal: 120 ms, terminada em 1765548000123"), and the longest one when it ends.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace orv {

class TMedidorPausas : public QObject {
    Q_OBJECT
public:
    explicit TMedidorPausas(QObject* parent = nullptr);
    ~TMedidorPausas() override;

    // True when the environment asks for the measurement.
    static bool pedido();
    void iniciar();
    // Longest gap between two turns of the loop so far, in milliseconds.
    qint64 maiorPausaMs() const { return fMaior; }

private:
    void volta();

    QTimer fTimer;
    QElapsedTimer fRelogio;
    qint64 fUltima = -1;
    qint64 fMaior = 0;
    bool fAtivo = false;
};

} // namespace orv
