#!/usr/bin/env bash
# Times a build from a clean clone of this checkout's HEAD, the way CI meets it: configure, build and test run,
# on the cores named by MEASURE_CPUS (default "0,1", two cores). Packages must already be installed.
# Prints wall and CPU time of each step and the build's CPU minutes per thousand lines of code.
# Usage: scripts/measure-build.sh [clone-folder]   (the folder is removed first; default: a temporary one)
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
cpus="${MEASURE_CPUS:-0,1}"
dest="${1:-$(mktemp -d)/strivora-measure}"
rm -rf "$dest"
git clone -q "$src" "$dest"
cd "$dest"
# The font is fetched by the install step; copy it so the font test runs as in CI.
[ -d "$src/.fonts" ] && cp -r "$src/.fonts" .
ncpu=$(taskset -c "$cpus" nproc)

TIMEFORMAT='%R %U %S'
step() { # name, command...: runs the command under the chosen cores and records "wall user sys"
  local name=$1; shift
  local t
  { t=$( { time taskset -c "$cpus" "$@" >"$dest/$name.log" 2>&1; } 2>&1 ); } || { echo "$name failed, see $dest/$name.log" >&2; exit 1; }
  eval "${name}_t=(\$t)"
}
# Same configure as the build script, without a compiler cache so that every object is compiled.
export CCACHE_DISABLE=1
step configure cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
step build cmake --build build -j"$ncpu"
# As ./test.sh runs them: every shard at once, at least four.
tjobs=$ncpu
[ "$tjobs" -ge 4 ] || tjobs=4
step tests env QT_QPA_PLATFORM=offscreen ctest --test-dir build -j"$tjobs" --timeout 300

loc=$(git ls-files '*.cpp' '*.h' | xargs cat | wc -l)
printf '%-10s %10s %10s %10s\n' step wall_s user_s sys_s
for s in configure build tests; do
  eval "printf '%-10s %10s %10s %10s\n' $s \${${s}_t[0]} \${${s}_t[1]} \${${s}_t[2]}"
done
awk -v u="${build_t[1]}" -v s="${build_t[2]}" -v l="$loc" -v c="$ncpu" \
  'BEGIN { printf "build on %d cores: %.1f CPU min for %d lines = %.2f CPU min per 1000 lines\n", c, (u+s)/60, l, (u+s)/60/(l/1000) }'
echo "objects: $(find build -name '*.o' | wc -l), precompiled headers: $(find build -name '*.gch' | wc -l) ($(find build -name '*.gch' -exec du -cb {} + | tail -1 | cut -f1) bytes)"
echo "clone kept in $dest (ninja log: $dest/build/.ninja_log)"
