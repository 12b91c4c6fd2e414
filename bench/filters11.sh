#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# The list-archive and Lotus Notes filters against the mbox filter on the same
# messages, each run into a fresh store:
#   ferry import mailman FILE.txt.gz   vs   gzip -dc FILE.txt.gz > /dev/null  +  ferry import mbox FILE.txt
#   ferry import lnotes EXPORT         vs   ferry import mbox FILE.txt
# Each figure is the best of RUNS runs (default 3), since other work on the machine
# makes single runs vary.
#   bench/filters11.sh [BUILD_DIR] [MESSAGES] [MB]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
messages=${2:-20000}
megabytes=${3:-215}
runs=${RUNS:-3}
work=$(mktemp -d /tmp/ferry-filters-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target ferry-cli >/dev/null
ferry=$build/hosts/cli/ferry
mbox=$work/list.txt
python3 "$here/genmbox.py" "$mbox" --messages "$messages" --target-mb "$megabytes" --attachment-every 10
gzip -k -n -6 "$mbox"
# The same messages as a structured-text export: no separator lines, CR LF line ends,
# a form feed after each message.
python3 - "$mbox" "$work/export.txt" <<'PY'
import sys
with open(sys.argv[1], "rb") as src, open(sys.argv[2], "wb") as out:
    first = True
    for line in src:
        if line.startswith(b"From "):
            if not first:
                out.write(b"\f")
            first = False
            continue
        out.write(line[:-1] + b"\r\n" if line.endswith(b"\n") else line)
    out.write(b"\f")
PY

# Runs a command RUNS times into fresh stores (a STORE argument is replaced by a new
# directory each time) and prints the best wall-clock time, the best user CPU time
# and the peak RSS; leaves the two times in $secs and $user. Writing the store is
# system time that the machine's other work makes vary; user time is the filters' own.
measure() {
    local label=$1; shift
    local best="" bestUser="" peak=0
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/store"
        local args=()
        for a in "$@"; do args+=("${a/STORE/$work/store}"); done
        sync
        /usr/bin/time -f "%e %U %M" -o "$work/time" "${args[@]}" >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
        read -r s u kb < "$work/time"
        if [ -z "$best" ] || (( $(echo "$s < $best" | bc -l) )); then best=$s; fi
        if [ -z "$bestUser" ] || (( $(echo "$u < $bestUser" | bc -l) )); then bestUser=$u; fi
        (( kb > peak )) && peak=$kb
    done
    secs=$best
    user=$bestUser
    printf '%-38s %7.2f s wall %6.2f s user  peak RSS %6.1f MB\n' "$label" "$secs" "$user" "$(echo "$peak / 1024" | bc -l)"
}

measure "gzip -dc FILE.txt.gz > /dev/null" sh -c 'gzip -dc "$1" > /dev/null' sh "$mbox.gz"; t_gunzip=$secs; u_gunzip=$user
measure "ferry import mbox FILE.txt" "$ferry" import mbox "$mbox" --store STORE; t_mbox=$secs; u_mbox=$user
measure "ferry import mailman FILE.txt.gz" "$ferry" import mailman "$mbox.gz" --store STORE; t_mailman=$secs; u_mailman=$user
measure "ferry import lnotes EXPORT" "$ferry" import lnotes "$work/export.txt" --store STORE; t_lnotes=$secs; u_lnotes=$user
rm -rf "$work/store"

echo
echo "input: $(du -m "$mbox" | cut -f1) MB mbox, $(du -m "$mbox.gz" | cut -f1) MB gzip," \
     "$(du -m "$work/export.txt" | cut -f1) MB export, $(grep -c '^From ' "$mbox") messages"
printf 'mailman / (gunzip + mbox):  %.2fx wall  %.2fx user\n' "$(echo "$t_mailman / ($t_gunzip + $t_mbox)" | bc -l)" \
    "$(echo "$u_mailman / ($u_gunzip + $u_mbox)" | bc -l)"
printf 'lnotes / mbox:              %.2fx wall  %.2fx user\n' "$(echo "$t_lnotes / $t_mbox" | bc -l)" \
    "$(echo "$u_lnotes / $u_mbox" | bc -l)"
