#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Many sibling folders: N one-message sources side by side, each becoming a folder of
# its own in a fresh store, for N = 1,000 and 10,000 (or the counts given). Three
# shapes: mbox files (one ferry import mbox of them all), Thunderbird local folders
# (one directory of mbox files), and maildir and MH folders (one directory of them).
# A folder lookup that scans the folders made before grows with N²; a hashed one
# keeps 10,000 folders within about ten times the time of 1,000.
# Each import runs RUNS times (3 by default) into a fresh store and the fastest counts,
# as other work on the machine only ever adds time.
# The sources and stores go to $TMPDIR (/tmp by default).
#   [RUNS=3] [TMPDIR=DIR] bench/sibling-folders.sh [BUILD_DIR] [COUNT...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000)
work=$(mktemp -d "${TMPDIR:-/tmp}/ferry-siblings-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target ferry-cli >/dev/null
ferry=$build/hosts/cli/ferry
source "$here/measure.sh"

python3 - "$work" "${counts[@]}" <<'PY'
import os, sys
work, counts = sys.argv[1], [int(c) for c in sys.argv[2:]]
for n in counts:
    mbox = os.path.join(work, f"mbox{n}")
    tb = os.path.join(work, f"tb{n}")
    md = os.path.join(work, f"maildir{n}")
    mh = os.path.join(work, f"mh{n}")
    for d in (mbox, tb, md, mh):
        os.makedirs(d)
    for i in range(n):
        msg = b"Message-ID: <%d@siblings>\nSubject: folder %d\n\nbody\n" % (i, i)
        for d in (mbox, tb):
            with open(os.path.join(d, f"box{i:05d}"), "wb") as f:
                f.write(b"From sender@example.com Mon Jan  1 00:00:00 2024\n" + msg)
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(md, f"folder{i:05d}", sub))
        with open(os.path.join(md, f"folder{i:05d}", "cur", f"{i}.host:2,S"), "wb") as f:
            f.write(msg)
        os.makedirs(os.path.join(mh, f"folder{i:05d}"))
        with open(os.path.join(mh, f"folder{i:05d}", "1"), "wb") as f:
            f.write(msg)
PY

runs=${RUNS:-3}
declare -A times
# fastest KEY LABEL COMMAND... (the store is the last argument): the best of $runs runs.
fastest() {
    local key=$1 label=$2 best= line=
    shift 2
    for ((r = 0; r < runs; r++)); do
        rm -rf "${@: -1}"
        measure "$label" "$@" >"$work/line"
        if [ -z "$best" ] || [ "$(echo "$secs < $best" | bc -l)" = 1 ]; then
            best=$secs
            line=$(cat "$work/line")
        fi
    done
    rm -rf "${@: -1}"
    echo "$line"
    times[$key]=$best
}
for n in "${counts[@]}"; do
    echo "== $n sibling folders (best of $runs)"
    fastest "mbox$n" "mbox files ($n)" "$ferry" import mbox "$work/mbox$n"/* --store "$work/store"
    fastest "tb$n" "thunderbird local folders ($n)" "$ferry" import thunderbird "$work/tb$n" --store "$work/store"
    fastest "md$n" "maildir folders ($n)" "$ferry" import maildir "$work/maildir$n" --store "$work/store"
    fastest "mh$n" "MH folders ($n)" "$ferry" import maildir "$work/mh$n" --store "$work/store"
done

if [ ${#counts[@]} -ge 2 ]; then
    small=${counts[0]}
    large=${counts[-1]}
    echo
    for shape in mbox tb md mh; do
        printf '%-8s %6d folders / %6d folders: %.2fx\n' "$shape" "$large" "$small" \
            "$(echo "${times[$shape$large]} / ${times[$shape$small]}" | bc -l)"
    done
fi
