#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# ferry import pst on the corpus's Outlook data file against readpst -M of the same
# file into an empty folder; the same for forty copies of it (one ferry run, forty
# readpst runs, as readpst takes one file at a time); then ferry import applemail on
# an Apple Mail tree of MESSAGES messages against cp -a of the tree. Peak memory is
# shown for each: it stays flat as the input grows.
#   bench/outlook.sh [BUILD_DIR] [MESSAGES] [TARGET_MB]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
messages=${2:-20000}
target_mb=${3:-170}
pst=$here/../tests/data/corpora/pst/outlook.pst
work=$(mktemp -d /tmp/ferry-outlook-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target ferry-cli >/dev/null
ferry=$build/hosts/cli/ferry
source "$here/measure.sh"

mkdir -p "$work/readpst"
measure "readpst -M (one file)" readpst -q -M -o "$work/readpst" "$pst"; t_readpst=$secs
measure "ferry import pst (one file)" "$ferry" import pst "$pst" --store "$work/ferry"; t_ferry=$secs

copies=()
for i in $(seq 1 40); do
    cp "$pst" "$work/copy$i.pst"
    copies+=("$work/copy$i.pst")
done
cat > "$work/readpst-all.sh" <<SH
for f in "\$@"; do d="$work/readpst-all/\$(basename "\$f")"; mkdir -p "\$d"; readpst -q -M -o "\$d" "\$f"; done
SH
measure "readpst -M (40 files)" bash "$work/readpst-all.sh" "${copies[@]}"; t_readpst40=$secs
measure "ferry import pst (40 files)" "$ferry" import pst "${copies[@]}" --store "$work/ferry40"; t_ferry40=$secs

# An Apple Mail V10 tree: one account, ten mailboxes (two nested), the messages in the
# numbered Data folders Apple Mail makes for large mailboxes, each .emlx with a
# property list of flags and the date received.
python3 "$here/genmbox.py" "$work/bench.mbox" --messages "$messages" --target-mb "$target_mb" --attachment-every 10
python3 - "$work/bench.mbox" "$work/home/Library/Mail/V10" <<'PY'
import mailbox, os, random, sys
random.seed(11)
root = os.path.join(sys.argv[2], "3C1F5B2A-0D4E-4F6A-9B7C-8E2D1A0F3B5C")
boxes = [f"Box{i}.mbox" for i in range(8)] + ["Box0.mbox/Child.mbox", "Box1.mbox/Child.mbox"]
plist = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
         '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n<dict>\n'
         '\t<key>date-received</key>\n\t<integer>%d</integer>\n\t<key>flags</key>\n\t<integer>%d</integer>\n'
         '</dict>\n</plist>\n')
for n, m in enumerate(mailbox.mbox(sys.argv[1], create=False)):
    raw = m.as_bytes().replace(b"\r\n", b"\n")
    box = boxes[n % len(boxes)]
    data = os.path.join(root, box, "6F2B9C1D-5E3A-4B8F-A7D0-1C9E2F4B6A8D", "Data", str(n // 10000 % 10),
                        str(n // 1000 % 10), "Messages")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, f"{n + 1}.emlx"), "wb") as f:
        f.write(b"%d\n" % len(raw) + raw + (plist % (1700000000 + n, random.choice([0, 1, 3, 5, 17, 257]))).encode())
PY

# The store's own floor: the same messages as a maildir, which the maildir filter
# hands over where they lie.
python3 - "$work/bench.mbox" "$work/maildir" <<'PY'
import mailbox, sys
dst = mailbox.Maildir(sys.argv[2], create=True)
for m in mailbox.mbox(sys.argv[1], create=False):
    dst.add(mailbox.MaildirMessage(m))
PY

measure "cp -a (floor)" cp -a "$work/home" "$work/copy"; t_cp=$secs
measure "ferry import applemail" "$ferry" import applemail "$work/home" --store "$work/ferry-apple"; t_apple=$secs
measure "ferry import maildir (same messages)" "$ferry" import maildir "$work/maildir" --store "$work/ferry-maildir"; t_maildir=$secs

echo
echo "pst: $(du -k "$pst" | cut -f1) KB, $(find "$work/ferry" -path '*/cur/*' -type f | wc -l) messages;" \
     "emlx tree: $(du -sm "$work/home" | cut -f1) MB in $(find "$work/home" -name '*.emlx' | wc -l) files"
printf 'ferry pst / readpst (1 file):    %.2fx\n' "$(echo "$t_ferry / $t_readpst" | bc -l)"
printf 'ferry pst / readpst (40 files):  %.2fx\n' "$(echo "$t_ferry40 / $t_readpst40" | bc -l)"
printf 'ferry applemail / cp -a:         %.2fx\n' "$(echo "$t_apple / $t_cp" | bc -l)"
printf 'ferry applemail / ferry maildir: %.2fx\n' "$(echo "$t_apple / $t_maildir" | bc -l)"
