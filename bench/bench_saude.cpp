// The health evaluation runs on every status before a sale: its cost against the sale's
// milliseconds. A healthy device (every check builds its "ok" text) and one with every warning.

#include "fiscal/Saude.h"

#include <benchmark/benchmark.h>

using namespace orv;

namespace {

TSATInfo status(bool doente) {
    TSATInfo i;
    i.NSERIE = "900004019";
    i.MT_TOTAL = "4 GB";
    i.MT_USADA = doente ? "3600 MB" : "120 KB";
    i.DH_ATUAL = doente ? "13/12/2026 12:20:00" : "13/12/2026 12:00:10";
    i.DH_ULTIMA = doente ? "01/12/2026 08:00:00" : "13/12/2026 11:59:00";
    i.LISTA_INICIAL = "35261208723218000186599000040190000011234567";
    i.LISTA_FINAL = "35261208723218000186599000040190000051234567";
    i.CERT_VENCIMENTO = doente ? "20/12/2026 00:00:00" : "01/01/2030 00:00:00";
    i.ESTADO_OPERACAO = "DESBLOQUEADO";
    return i;
}

void avaliar(benchmark::State& st, bool doente) {
    const TSATInfo info = status(doente);
    const TDateTime agora = codificarDataHora(2026, 12, 13, 12, 0, 0);
    const TLimitesSaude limites;
    for (auto _ : st)
        benchmark::DoNotOptimize(avaliarSaude(info, agora, limites));
}

void BM_AvaliarSaudeSaudavel(benchmark::State& st) { avaliar(st, false); }
void BM_AvaliarSaudeComAvisos(benchmark::State& st) { avaliar(st, true); }
BENCHMARK(BM_AvaliarSaudeSaudavel);
BENCHMARK(BM_AvaliarSaudeComAvisos);

} // namespace
