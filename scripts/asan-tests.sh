#!/usr/bin/env bash
# Builds the test program with AddressSanitizer into build-asan/ (beside build/, never shared with it) and runs
# the tests given as a GoogleTest filter (all of them by default). A use after free or a double delete then stops
# the run with the two stacks (where it was freed, where it was used) instead of a fault some runs later.
#   scripts/asan-tests.sh                         build with $ASAN_JOBS (3) jobs and run every test
#   scripts/asan-tests.sh 'Accessibility*:Coach*' build and run only these
#   ASAN_BUILD_ONLY=1 scripts/asan-tests.sh       build only
# Leaks are not looked at by default (Qt keeps process-wide caches to the end); ASAN_OPTIONS overrides that.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-launcher.sh
if [ ! -f build-asan/build.ninja ]; then
  # maybe-uninitialized: the sanitizer's instrumentation makes the optimiser report false ones, and warnings are errors.
  flags="-fsanitize=address -fno-omit-frame-pointer -Wno-maybe-uninitialized"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address" >/dev/null
fi
cmake --build build-asan -j"${ASAN_JOBS:-3}" --target strivora-tests
[ -n "${ASAN_BUILD_ONLY:-}" ] && exit 0
export QT_QPA_PLATFORM=offscreen STRIVORA_TEST=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:halt_on_error=1}"
exec build-asan/bin/strivora-tests --gtest_filter="${1:-*}"
