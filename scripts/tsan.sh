#!/usr/bin/env bash
# Builds the core and window tests with ThreadSanitizer in their own build folder and runs the
# ones that exercise threads. Not part of CI: a TSan build is slow and Qt itself is not
# instrumented (see scripts/tsan.supp).
#
# Left out: the tests that start the embedded Chromium (tst_DeepSearch, tst_MainWindow_Deep,
# tst_MainWindowSearch, tst_MapSearch and the other browser tests). Chromium would need its own
# TSan build; uninstrumented, its sandbox and allocator threads flood the run with reports about
# code that is not ours.
#
#   scripts/tsan.sh            build and run the default set
#   scripts/tsan.sh tst_Foo…   build and run only these
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD_DIR:-$root/build-tsan}
jobs=${JOBS:-6}

tests=("$@")
if [ ${#tests[@]} -eq 0 ]; then
    tests=(tst_WebsiteMiner tst_DeepSearchPass tst_Records tst_LeadTableModel tst_ResponseQueue
           tst_LeadStoreConcurrency tst_KeywordSearchDriver tst_HostileSoak tst_MainWindowMining tst_MainWindow)
fi

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVASKO_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread" "${launcher[@]}"
cmake --build "$build" -j "$jobs" --target "${tests[@]}"

# Every report fails the test (exit code 66), so a clean run is a passing run. Allocations and
# copies made inside the uninstrumented Qt libraries are not checked (ignore_noninstrumented_modules):
# TSan would see Qt's memory without Qt's locks.
export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp ignore_noninstrumented_modules=1 exitcode=66 halt_on_error=0 second_deadlock_stack=1 history_size=4"
unset TREVASKO_SOAK
pattern="^($(IFS='|'; echo "${tests[*]}"))\$"
# TSan cannot map its shadow memory with the kernel's widest address randomisation.
runner=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ] && command -v setarch >/dev/null; then
    runner=(setarch "$(uname -m)" -R)
fi
cd "$build"
"${runner[@]}" ctest -R "$pattern" --output-on-failure -j "${CTEST_JOBS:-2}"
