#!/usr/bin/env bash
# Builds the test program with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ (its own
# folder: never the build/ that ./test.sh and ./run.sh share) and runs every test through ctest. Any report fails
# the run: a use after free, an overflow or a double delete stops the test program with the stacks of the access
# and of the free, and undefined behaviour (a signed overflow, a misaligned or null access, a bad enum or bool
# value, a call through a wrong type) stops it at the line, instead of a fault some runs later or never seen.
# Run it after a change to coroutines, object lifetimes or parsing. Not part of .ci/run: it takes far longer than
# ./test.sh.
#   scripts/sanitize.sh                        install what is missing, build, run every test
#   scripts/sanitize.sh -R tests_2             extra arguments go to ctest (here: one of the shards)
#   GTEST_FILTER='Sync*' scripts/sanitize.sh   only these tests (in each shard)
#   SANITIZE_JOBS=4 scripts/sanitize.sh        build with 4 jobs (default: every core)
# Leaks are not looked at by default. LeakSanitizer checks once, when a shard's process ends, after the
# QApplication is gone: what it then finds unreachable is whatever some of the shard's few hundred tests left
# alive (a widget whose deferred deletion never ran, a coroutine still suspended when its test ended) together
# with fontconfig's and the font engines' own caches. Which tests' leftovers show depends on the shard's order
# (the tests whose leftovers showed report nothing when run alone), and the allocation stacks that would name
# the test need slow unwinding, which takes a shard past ctest's time-out. ASAN_OPTIONS=detect_leaks=1 turns it
# on for a look.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/ccache-launcher.sh

dir=build-sanitize
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
if [ ! -f "$dir/build.ninja" ]; then
  # The instrumentation makes g++'s flow-based warnings (maybe-uninitialized and the like) report code that is
  # fine; the plain build is the one that keeps warnings out, so here they stay warnings.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" -DSTRIVORA_WERROR=OFF \
    -DCMAKE_CXX_FLAGS="$sanitizers -fno-omit-frame-pointer -Wno-maybe-uninitialized" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers" >/dev/null
fi
cmake --build "$dir" -j"${SANITIZE_JOBS:-$(nproc)}" --target strivora-tests

export QT_QPA_PLATFORM=offscreen
# abort_on_error: the report ends in a signal, which ctest records as a failure whatever the program's exit code.
asan="halt_on_error=1:abort_on_error=1:detect_leaks=0:check_initialization_order=1:strict_init_order=1"
export ASAN_OPTIONS="${ASAN_OPTIONS:-$asan}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}"
cd "$dir"
ctest --output-on-failure -j"$(nproc)" "$@"
