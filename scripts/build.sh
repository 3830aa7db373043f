#!/usr/bin/env bash
# Configures (once) and builds into build/, the one build that ./run.sh and ./test.sh share. Uses ccache when it
# is installed, so that a rebuild after switching branches, or a second checkout beside this one, reuses objects.
# Extra arguments go to the first configure (for example -DSTRIVORA_UNITY_BUILD=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,include_file_mtime,include_file_ctime}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
fi
cmake --build build -j"$(nproc)"
