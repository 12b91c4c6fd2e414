#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# The container and MH filters against the mbox import of the same messages: a
# 200 MB ".tbb" container and a 200 MB ".pmm" folder (about 20,000 messages each,
# made by the fixture writers from one generated mbox) against `ferry import mbox`
# of that mbox, and an MH tree of the same messages against `cp -a` of the tree.
# Each timed run starts with a sync and goes into a fresh store; each command runs
# RUNS times (default 3) and its best time counts, as the machine may be shared.
#   bench/mailstores.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=$(mktemp -d /tmp/ferry-mailstores-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target ferry-cli mailfixturegen ferry-mbox-bench ferry-mailstore-bench >/dev/null
ferry=$build/hosts/cli/ferry
gen=$build/tests/hosts/mailfixturegen
mboxbench=$build/bench/ferry-mbox-bench
filterbench=$build/bench/ferry-mailstore-bench
mbox=$work/bench.mbox
python3 "$here/genmbox.py" "$mbox" --messages 20000 --target-mb 200 --attachment-every 10
count=$("$gen" from-mbox "$mbox" "$work/src")

runs=${RUNS:-3}

# Runs a command RUNS times, "@OUT" in its arguments standing for a fresh output
# directory $work/NAME.<run>; prints "label: best seconds, largest peak RSS" and leaves
# the best seconds in $secs.
measure() {
    local label=$1 name=$2; shift 2
    local best="" peak=0 run args
    for run in $(seq 1 "$runs"); do
        args=("${@/@OUT/$work/$name.$run}")
        sync
        /usr/bin/time -f "%e %M" -o "$work/time" "${args[@]}" >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
        read -r t kb < "$work/time"
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
        if [ "$kb" -gt "$peak" ]; then peak=$kb; fi
    done
    secs=$best
    printf '%-34s %7.2f s  peak RSS %6.1f MB\n' "$label" "$secs" "$(echo "$peak / 1024" | bc -l)"
}

measure "ferry import mbox" s-mbox "$ferry" import mbox "$mbox" --store @OUT; t_mbox=$secs
measure "ferry import thebat (.tbb)" s-tbb "$ferry" import thebat "$work/src/thebat" --store @OUT; t_tbb=$secs
measure "ferry import pmail (.pmm)" s-pmm "$ferry" import pmail "$work/src/pmail" --store @OUT; t_pmm=$secs
measure "cp -a MH tree" cp-mh cp -a "$work/src/mh" @OUT; t_cp=$secs
measure "ferry import sylpheed (MH)" s-mh "$ferry" import sylpheed "$work/src/mh" --store @OUT; t_mh=$secs
echo "-- the filters alone, into an importer that only reads each message file:"
measure "mbox filter" none "$mboxbench" "$mbox"; f_mbox=$secs
measure "thebat filter" none "$filterbench" thebat "$work/src/thebat"; f_tbb=$secs
measure "pmail filter" none "$filterbench" pmail "$work/src/pmail"; f_pmm=$secs
measure "sylpheed filter" none "$filterbench" sylpheed "$work/src/mh"; f_mh=$secs

echo
echo "input: $(du -m "$mbox" | cut -f1) MB mbox, $count messages;" \
     ".tbb $(du -m "$work/src/thebat/Inbox/messages.tbb" | cut -f1) MB, .pmm $(du -m "$work/src/pmail/inbox.pmm" | cut -f1) MB"
for s in s-mbox s-tbb s-pmm s-mh; do
    printf '%-8s %6d messages in the store\n' "$s" "$(find "$work/$s.1" -path '*/cur/*' -type f | wc -l)"
done
printf 'thebat / mbox:            %.2fx\n' "$(echo "$t_tbb / $t_mbox" | bc -l)"
printf 'pmail / mbox:             %.2fx\n' "$(echo "$t_pmm / $t_mbox" | bc -l)"
printf 'sylpheed / cp -a:         %.2fx\n' "$(echo "$t_mh / $t_cp" | bc -l)"
printf 'filters alone: thebat / mbox %.2fx, pmail / mbox %.2fx, sylpheed / cp -a %.2fx\n' \
    "$(echo "$f_tbb / $f_mbox" | bc -l)" "$(echo "$f_pmm / $f_mbox" | bc -l)" "$(echo "$f_mh / $t_cp" | bc -l)"
