#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for a while.
#
#   bash scripts/fuzz.sh [seconds-per-target] [target...]
#
# Each target starts from its seed corpus (tests/fuzz/corpus/NAME, copied to
# build-fuzz/corpus/NAME, where libFuzzer keeps what it finds new). A crash is written to
# build-fuzz/achados/NAME/; fix it at its root, then copy the input into
# tests/fuzz/achados/NAME/ so that every test run replays it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
segundos="${1:-60}"
shift || true
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

bash "$root/scripts/install-deps.sh" >/dev/null
# clang and its sanitizer runtime are needed here only, not by the normal build.
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "ok installed"; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DORVANE_FUZZ=ON -DORVANE_GUI=OFF \
  -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

alvos=("$@")
if [ ${#alvos[@]} -eq 0 ]; then
  for d in "$root"/tests/fuzz/corpus/*/; do alvos+=("$(basename "$d")"); done
fi
cmake --build "$build" -j "$(nproc)" --target "${alvos[@]/#/fuzz_}"

falhas=0
for nome in "${alvos[@]}"; do
  corpus="$build/corpus/$nome"
  achados="$build/achados/$nome"
  mkdir -p "$corpus" "$achados"
  cp -n "$root/tests/fuzz/corpus/$nome/"* "$corpus/" 2>/dev/null || true
  echo "== fuzz_$nome: $segundos s"
  if ! "$build/tests/fuzz/fuzz_$nome" -max_total_time="$segundos" -max_len=65536 -timeout=20 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$achados/" \
      "$corpus" "$root/tests/fuzz/achados/$nome" 2>"$build/fuzz_$nome.log"; then
    echo "   FINDING: see $achados/ and $build/fuzz_$nome.log"
    falhas=$((falhas + 1))
  fi
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/fuzz_$nome.log" | sed 's/^/   /' || true
done
[ "$falhas" -eq 0 ]
