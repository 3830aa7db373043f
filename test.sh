#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# The same build as ./run.sh's: whichever runs second compiles nothing the first has built.
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd build
# Every shard runs at once even on two cores: a shard spends much of its time waiting on the loopback server and
# its timers, so four on two cores end about a third sooner than two at a time.
jobs=$(nproc)
[ "$jobs" -ge 4 ] || jobs=4
ctest --output-on-failure -j"$jobs" --timeout 300
