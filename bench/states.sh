#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# What keeping every message's received date and state costs: ferry import of the
# same 20,000 messages, as an mbox file and as a maildir tree, by this build and by a
# build of BASE (a commit before dates and states were kept), alternating, `sync`
# before each timing.
#   bench/states.sh BUILD_DIR BASE [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: bench/states.sh BUILD_DIR BASE [RUNS]}
base=${2:?usage: bench/states.sh BUILD_DIR BASE [RUNS]}
runs=${3:-3}
work=$(mktemp -d /tmp/ferry-states-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$here/../tools/install-deps.sh" --bench
cmake --build "$build" --target ferry-cli >/dev/null
new=$build/hosts/cli/ferry

# The base build, from the commit's tree alone.
mkdir -p "$work/base-src"
git -C "$here/.." archive "$base" | tar -x -C "$work/base-src"
cmake -S "$work/base-src" -B "$work/base-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERRY_BUILD_TESTS=OFF \
    >/dev/null
cmake --build "$work/base-build" --target ferry-cli -j8 >/dev/null
old=$work/base-build/hosts/cli/ferry

mbox=$work/bench.mbox
python3 "$here/genmbox.py" "$mbox" --messages 20000 --target-mb 170 --attachment-every 10
# The same messages as a maildir, each file dated as a delivery would have dated it.
python3 - "$mbox" "$work/maildir" <<'EOF'
import mailbox, os, sys
src = mailbox.mbox(sys.argv[1], create=False)
dst = mailbox.Maildir(sys.argv[2], create=True)
stamps = {dst.add(mailbox.MaildirMessage(message)): 1000000000 + i * 3600 for i, message in enumerate(src)}
for sub in ("new", "cur"):
    for name in os.listdir(os.path.join(sys.argv[2], sub)):
        stamp = stamps[name.split(":")[0]]
        os.utime(os.path.join(sys.argv[2], sub, name), (stamp, stamp))
EOF

source "$here/measure.sh"
declare -A best
for run in $(seq "$runs"); do
    for which in old new; do
        binary=${!which}
        rm -rf "$work/store-$which-mbox" "$work/store-$which-maildir"
        measure "$which mbox (run $run)" "$binary" import mbox "$mbox" --store "$work/store-$which-mbox"
        key=$which-mbox; [ -z "${best[$key]:-}" ] || [ "$(echo "$secs < ${best[$key]}" | bc)" = 1 ] && best[$key]=$secs
        measure "$which maildir (run $run)" "$binary" import maildir "$work/maildir" --store "$work/store-$which-maildir"
        key=$which-maildir; [ -z "${best[$key]:-}" ] || [ "$(echo "$secs < ${best[$key]}" | bc)" = 1 ] && best[$key]=$secs
    done
done

echo
echo "input: $(du -m "$mbox" | cut -f1) MB, 20000 messages; base $(git -C "$here/.." rev-parse --short "$base")"
for kind in mbox maildir; do
    printf '%-8s best: base %6.2f s, now %6.2f s, cost %+.1f%%\n' "$kind" "${best[old-$kind]}" "${best[new-$kind]}" \
        "$(echo "(${best[new-$kind]} / ${best[old-$kind]} - 1) * 100" | bc -l)"
done
