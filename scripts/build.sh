#!/usr/bin/env bash
# Configures (once) and builds into build/. Uses ccache when it is installed, so that several checkouts side by
# side share their compiled objects.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  # A precompiled header differs per checkout, so it would defeat the shared cache.
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON)
fi
# STRIVORA_WERROR=ON|OFF, when set, switches warnings-as-errors for this build (./test.sh: ON, ./run.sh: OFF);
# unset, the build keeps what it was configured with.
werror=()
if [ -n "${STRIVORA_WERROR:-}" ]; then
  werror=(-DSTRIVORA_WERROR="$STRIVORA_WERROR")
fi
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${werror[@]}" "$@" >/dev/null
elif [ ${#werror[@]} -gt 0 ] && ! grep -qx "STRIVORA_WERROR:BOOL=$STRIVORA_WERROR" build/CMakeCache.txt; then
  cmake -S . -B build "${werror[@]}" >/dev/null
fi
cmake --build build -j"$(nproc)"
