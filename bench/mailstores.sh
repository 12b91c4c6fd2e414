#!/usr/bin/env bash
# The container and MH filters against the mbox import of the same messages: a
# 200 MB ".tbb" container and a 200 MB ".pmm" folder (about 20,000 messages each,
# made by the fixture writers from one generated mbox) against `ferry import mbox`
# of that mbox, and an MH tree of the same messages against `cp -a` of the tree.
# Each timed run starts with a sync and goes into a fresh store.
#   bench/mailstores.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=$(mktemp -d /tmp/ferry-mailstores-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target ferry-cli mailfixturegen >/dev/null
ferry=$build/hosts/cli/ferry
gen=$build/tests/hosts/mailfixturegen
mbox=$work/bench.mbox
python3 "$here/genmbox.py" "$mbox" --messages 20000 --target-mb 200 --attachment-every 10
count=$("$gen" from-mbox "$mbox" "$work/src")

# Runs a command, prints "label: seconds, peak RSS", leaves seconds in $secs.
measure() {
    local label=$1; shift
    sync
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
    read -r secs kb < "$work/time"
    printf '%-34s %7.2f s  peak RSS %6.1f MB\n' "$label" "$secs" "$(echo "$kb / 1024" | bc -l)"
}

measure "ferry import mbox" "$ferry" import mbox "$mbox" --store "$work/s-mbox"; t_mbox=$secs
measure "ferry import thebat (.tbb)" "$ferry" import thebat "$work/src/thebat" --store "$work/s-tbb"; t_tbb=$secs
measure "ferry import pmail (.pmm)" "$ferry" import pmail "$work/src/pmail" --store "$work/s-pmm"; t_pmm=$secs
measure "cp -a MH tree" cp -a "$work/src/mh" "$work/cp-mh"; t_cp=$secs
measure "ferry import sylpheed (MH)" "$ferry" import sylpheed "$work/src/mh" --store "$work/s-mh"; t_mh=$secs

echo
echo "input: $(du -m "$mbox" | cut -f1) MB mbox, $count messages;" \
     ".tbb $(du -m "$work/src/thebat/Inbox/messages.tbb" | cut -f1) MB, .pmm $(du -m "$work/src/pmail/inbox.pmm" | cut -f1) MB"
for s in s-mbox s-tbb s-pmm s-mh; do
    printf '%-8s %6d messages in the store\n' "$s" "$(find "$work/$s" -path '*/cur/*' -type f | wc -l)"
done
printf 'thebat / mbox:            %.2fx\n' "$(echo "$t_tbb / $t_mbox" | bc -l)"
printf 'pmail / mbox:             %.2fx\n' "$(echo "$t_pmm / $t_mbox" | bc -l)"
printf 'sylpheed / cp -a:         %.2fx\n' "$(echo "$t_mh / $t_cp" | bc -l)"
