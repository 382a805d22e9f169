#!/usr/bin/env bash
# Crash points, for longer than CI runs them: the real program is killed at random moments and
# in each phase of a sale, the emulator dies right after authorising, Orvane's database sessions
# are cut, round after round until the queue is empty; then the emulator's record is reconciled
# with the queue rows (every sale exactly one coupon, every cancellation once).
#
#   bash scripts/crash-test.sh [crash-points] [seed]
#
# The seed is printed at the start; giving it again replays the same choices (the moments still
# depend on the machine's timing). Builds into BUILD_DIR (default build/); the PostgreSQL test
# server is started when it is not running, and left running.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
pontos="${1:-300}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DORVANE_BENCH=OFF -DORVANE_GUI=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target orvane satemu satemu-admin app_test_quedas
bash "$root/scripts/pg.sh" start >/dev/null

export ORVANE_QUEDAS="$pontos"
if [ -n "${2:-}" ]; then export ORVANE_QUEDAS_SEMENTE="$2"; fi
# A long run: crash points are spent at about two a second.
exec "$build/tests/app/app_test_quedas" --gtest_brief=1
