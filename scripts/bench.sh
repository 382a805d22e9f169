#!/usr/bin/env bash
# Builds and runs Orvane's benchmarks: the Google Benchmark programs (bench/bench_*) and the
# drivers that measure the whole road of a sale against the throwaway PostgreSQL server and the
# SAT emulator, each printing a ratio of two runs made side by side:
#   medir_venda      per-sale overhead of emitirVenda against raw libpq and the device
#   medir_historico  polling tick and sale over 100 000 finished queue rows against none
#   medir_memoria    resident memory of the real program after its last sale against its 100th
# Exits non-zero when a program fails or misses its goal. The build folder is BUILD_DIR
# (default build/, configured beforehand). ORVANE_BENCH_VENDAS_MEMORIA sets the sales of the
# long run (default 10000: about four minutes on two free cores, the whole script about five;
# a busy machine may want fewer). The server is started when it is not running, and then
# stopped at the end.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
vendas_memoria="${ORVANE_BENCH_VENDAS_MEMORIA:-10000}"

cmake --build "$build" --target bench || exit 1

if ! bash "$root/scripts/pg.sh" status; then
  trap 'bash "$root/scripts/pg.sh" stop || true' EXIT
fi
bash "$root/scripts/pg.sh" start || exit 1

falhas=()
rodar() {
  local nome="$1"
  shift
  echo "== $nome"
  local inicio=$SECONDS
  if ! "$@"; then
    falhas+=("$nome")
  fi
  echo "   ($((SECONDS - inicio)) s)"
}

for programa in "$build"/bench/bench_*; do
  [ -x "$programa" ] && rodar "$(basename "$programa")" "$programa"
done
rodar medir_venda "$build/bench/medir_venda" --vendas 200 --itens 10
rodar medir_historico "$build/bench/medir_historico" --historico 100000
rodar medir_memoria "$build/bench/medir_memoria" --vendas "$vendas_memoria" --itens 10

if [ ${#falhas[@]} -gt 0 ]; then
  echo "Fora da meta ou com falha: ${falhas[*]}"
  exit 1
fi
echo "Todas as medições dentro da meta."
