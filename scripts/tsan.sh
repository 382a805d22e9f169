#!/usr/bin/env bash
# Builds the shell's and the workers' tests with ThreadSanitizer in a build folder of its own and
# runs them; any report fails the run. Needs the throwaway PostgreSQL server (scripts/pg.sh start).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TSAN_BUILD_DIR:-$root/build-tsan}"
testes=(workers/workers_test_trabalhador workers/workers_test_thtest workers/workers_test_backup
        workers/workers_test_enviaerro app/app_test_configlocal app/app_test_ativacao
        app/app_test_tick)

cmake -S "$root" -B "$build" -G Ninja -DORVANE_TSAN=ON -DORVANE_GUI=OFF -DORVANE_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
alvos=()
for t in "${testes[@]}"; do alvos+=("$(basename "$t")"); done
cmake --build "$build" -j "$(nproc)" --target "${alvos[@]}"

falhas=0
for t in "${testes[@]}"; do
  if TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "$build/tests/$t"; then
    echo "tsan: $t ok"
  else
    echo "tsan: $t FAILED"
    falhas=$((falhas + 1))
  fi
done
exit "$falhas"
