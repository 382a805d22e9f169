#!/usr/bin/env bash
# Crash points, for longer than CI runs them, in every configuration a shop runs: one shop; several
# shops whose operation numbers repeat; serials written oddly on the rows; two emitters sharing
# one device; the technicians' tool selling and refused on the device between runs; cancellations
# queued together with sales; the database server restarting under a running program while a
# second instance starts. In each, the real program is killed at random moments and in each phase
# of a sale and of a cancellation, the emulator dies right after authorising, Orvane's database
# sessions are cut, round after round until the queue is empty; then the emulator's own documents
# are reconciled with the queue rows (every sale exactly one coupon on its own row, every
# cancellation once) and a table per configuration is printed.
#
#   bash scripts/crash-test.sh [crash-points-per-configuration] [seed] [configuration...]
#
# Configurations: uma_loja lojas series dois_emissores avulsos cancelamentos reinicio_banco
# (default: all). The seed is printed at the start; giving it again replays the same choices (the
# moments still depend on the machine's timing). Builds into BUILD_DIR (default build/); the
# shared PostgreSQL test server is started when it is not running, and left running; the restart
# configuration runs a server of its own on 127.0.22.1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
pontos="${1:-75}"
semente="${2:-}"
shift $(( $# > 2 ? 2 : $# ))
configuracoes=("$@")
if [ ${#configuracoes[@]} -eq 0 ]; then
  configuracoes=(uma_loja lojas series dois_emissores avulsos cancelamentos reinicio_banco)
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DORVANE_BENCH=OFF -DORVANE_GUI=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target orvane orvane-tool satemu satemu-admin \
  app_test_quedas app_test_quedas_banco
bash "$root/scripts/pg.sh" start >/dev/null

export ORVANE_QUEDAS="$pontos"
if [ -z "$semente" ]; then semente="$(od -An -N6 -tu8 /dev/urandom | tr -d ' ')"; fi
export ORVANE_QUEDAS_SEMENTE="$semente"
echo "semente $semente, $pontos pontos de queda por configuração"

saida="$(mktemp)"
trap 'rm -f "$saida"' EXIT
falhou=0
for c in "${configuracoes[@]}"; do
  programa="$build/tests/app/app_test_quedas"
  if [ "$c" = reinicio_banco ]; then programa="$build/tests/app/app_test_quedas_banco"; fi
  # A crash point takes about half a second; a database restart several.
  "$programa" --gtest_brief=1 --gtest_filter="*/Quedas.*/$c" | tee -a "$saida" || falhou=1
done

echo
printf '%-16s %7s %7s %7s %9s %11s %13s %10s %13s %12s %14s %12s %15s %8s %9s\n' \
  configuração quedas vendas cupons perdidos duplicados linha_errada recusadas canc_pedidos \
  canc_feitos canc_perdidos canc_duplos canc_recusados avulsos segundos
grep '^tabela|' "$saida" | while IFS='|' read -r _ nome quedas vendas cupons perdidos duplicados \
  errada recusadas cped cfeitos cperd cdup crec avulsos segundos _; do
  printf '%-16s %7s %7s %7s %9s %11s %13s %10s %13s %12s %14s %12s %15s %8s %9s\n' "$nome" \
    "$quedas" "$vendas" "$cupons" "$perdidos" "$duplicados" "$errada" "$recusadas" "$cped" \
    "$cfeitos" "$cperd" "$cdup" "$crec" "$avulsos" "$segundos"
done
grep '^tabela|' "$saida" | awk -F'|' '{q += $3} END {print "pontos de queda no total: " q}'
exit "$falhou"
