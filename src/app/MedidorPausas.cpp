/*
 * Measures how long the main event loop stalls: a 10 ms precise timer calls volta, which compares
 * the elapsed clock with its previous firing. iniciar must run first, and the destructor reports
 * the longest pause only if it did.
 */
#include "app/MedidorPausas.h"

#include <QDateTime>

#include <cstdlib>
#include <iostream>

namespace orv {

namespace {
constexpr int PERIODO_MS = 10;
}

TMedidorPausas::TMedidorPausas(QObject* parent) : QObject(parent) {
    fTimer.setTimerType(Qt::PreciseTimer);
    fTimer.setInterval(PERIODO_MS);
    connect(&fTimer, &QTimer::timeout, this, [this] { volta(); });
}

TMedidorPausas::~TMedidorPausas() {
    if (fAtivo) std::cerr << "Maior pausa do laço principal: " << fMaior << " ms" << std::endl;
}

bool TMedidorPausas::pedido() {
    const char* v = std::getenv("ORVANE_MEDIR_PAUSAS");
    return v && *v && std::string_view(v) != "0";
}

void TMedidorPausas::iniciar() {
    fAtivo = true;
    fRelogio.start();
    fUltima = fRelogio.elapsed();
    fTimer.start();
}

void TMedidorPausas::volta() {
    const qint64 agora = fRelogio.elapsed();
    // The time beyond the timer's own period is time the loop did not turn.
    const qint64 pausa = agora - fUltima - PERIODO_MS;
    fUltima = agora;
    if (pausa <= fMaior) return;
    fMaior = pausa;
    if (pausa >= 50)
        std::cerr << "Pausa do laço principal: " << pausa << " ms, terminada em "
                  << QDateTime::currentMSecsSinceEpoch() << std::endl;
}

} // namespace orv
