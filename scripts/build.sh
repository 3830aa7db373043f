#!/usr/bin/env bash
# Configures (once) and builds into build/, the one build that ./run.sh and ./test.sh share. Uses ccache when it
# is installed, so that a rebuild after switching branches, or a second checkout beside this one, reuses objects.
# Extra arguments go to the first configure (for example -DSTRIVORA_UNITY_BUILD=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-launcher.sh
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
fi
cmake --build build -j"$(nproc)"
