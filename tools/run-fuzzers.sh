#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Builds the libFuzzer targets with clang in their own build directory and runs each
# for SECONDS, $FUZZ_JOBS at a time (default: one per processor; the mutation runs too),
# starting from the committed seeds in fuzz/corpus/<target>. New inputs go to the
# build directory, never into the source tree. Exits non-zero when a target crashes,
# hangs (a single input running past -timeout), leaks or runs out of memory; the input
# that did it is kept as <build>/artifacts/<target>-*. Each target's runs and coverage (libFuzzer's cov and ft)
# are printed at the end.
#   tools/run-fuzzers.sh [SECONDS]   (default $FUZZ_SECONDS, else 30: a short run;
#                                     FUZZ_SECONDS=3600 for a long one)
#   build dir: $FERRY_FUZZ_BUILD_DIR or build-fuzz
# Then, when the ordinary build is there ($FERRY_BUILD_DIR or build), ferry import is
# run on damaged copies of a real file of every binary format (tools/mutate-import.py,
# $MUTATION_RUNS per case, 60 by default; 1500 for a long run).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-${FUZZ_SECONDS:-30}}
jobs=${FUZZ_JOBS:-$(nproc)}
build=${FERRY_FUZZ_BUILD_DIR:-$root/build-fuzz}
# Every target fuzz/CMakeLists.txt lists.
read -r -a targets <<<"$(sed -n -e 's/^set(FERRY_FUZZ_TARGETS \(.*\))$/\1/p' \
    -e 's/^list(APPEND FERRY_FUZZ_TARGETS \(.*\))$/\1/p' "$root/fuzz/CMakeLists.txt" | tr '\n' ' ')"

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERRY_FUZZ=ON -DFERRY_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"

run_one() {
    local t=$1
    mkdir -p "$build/corpus/$t"
    if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$root/fuzz/corpus/$t" \
        >"$build/fuzz-$t.log" 2>&1; then
        echo ok >"$build/fuzz-$t.status"
    else
        echo FAILED >"$build/fuzz-$t.status"
    fi
}

for t in "${targets[@]}"; do
    rm -f "$build/fuzz-$t.status"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    run_one "$t" &
done
wait

failed=0
for t in "${targets[@]}"; do
    status=$(cat "$build/fuzz-$t.status" 2>/dev/null || echo FAILED)
    [ "$status" = ok ] || failed=1
    echo "== $t: $status"
    grep -E '^(stat::number_of_executed_units|#[0-9]+[[:space:]]+DONE)|ERROR|SUMMARY' "$build/fuzz-$t.log" || true
    [ "$status" = ok ] || tail -n 40 "$build/fuzz-$t.log"
done

ordinary=${FERRY_BUILD_DIR:-$root/build}
if [ -x "$ordinary/hosts/cli/ferry" ] && [ -x "$ordinary/tests/hosts/oefixturegen" ]; then
    echo "== ferry import on damaged files"
    python3 "$root/tools/mutate-import.py" --build "$ordinary" --runs "${MUTATION_RUNS:-60}" --jobs "$jobs" || failed=1
fi
exit "$failed"
