#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# ferry import mbox into a fresh store, against mb2md and Python's mailbox module
# copying the same file into a Maildir, with a plain one-pass split as the floor.
# Then a re-import with --remove-duplicates into the same store, and the same
# messages through the Thunderbird filter (the file as a profile's Inbox) and the
# Outlook Express filter (written as an OE4 mailbox).
#   bench/store-import.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=$(mktemp -d /tmp/ferry-store-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$here/../tools/install-deps.sh" --bench
cmake --build "$build" --target ferry-cli ferry-split-floor ferry-oe-bench-gen >/dev/null
ferry=$build/hosts/cli/ferry
floor=$build/bench/ferry-split-floor
mbox=$work/bench.mbox
python3 "$here/genmbox.py" "$mbox" --messages 20000 --target-mb 170 --attachment-every 10
mkdir -p "$work/tb"
ln "$mbox" "$work/tb/Inbox"
"$build/bench/ferry-oe-bench-gen" "$mbox" "$work/oe" >/dev/null

source "$here/measure.sh"

mkdir -p "$work/floor"
measure "plain split (floor)" "$floor" "$mbox" "$work/floor"; t_floor=$secs
measure "ferry import mbox" "$ferry" import mbox "$mbox" --store "$work/ferry"; t_ferry=$secs
measure "ferry re-import --remove-duplicates" "$ferry" import mbox "$mbox" --store "$work/ferry" --remove-duplicates; t_dup=$secs
measure "ferry import thunderbird" "$ferry" import thunderbird "$work/tb" --store "$work/ferry-tb"; t_tb=$secs
measure "ferry import oe (OE4 .mbx)" "$ferry" import oe "$work/oe/mbx" --store "$work/ferry-oe"; t_oe=$secs
measure "mb2md -s FILE -d DIR" mb2md -s "$mbox" -d "$work/mb2md"; t_mb2md=$secs
measure "python3 mailbox mbox -> Maildir" python3 -c '
import mailbox, sys
src = mailbox.mbox(sys.argv[1], create=False)
dst = mailbox.Maildir(sys.argv[2], create=True)
for m in src:
    dst.add(mailbox.MaildirMessage(m))
' "$mbox" "$work/python"; t_py=$secs

echo
echo "input: $(du -m "$mbox" | cut -f1) MB, $(grep -c '^From ' "$mbox") messages"
printf 'mb2md / ferry:            %.2fx\n' "$(echo "$t_mb2md / $t_ferry" | bc -l)"
printf 'python / ferry:           %.2fx\n' "$(echo "$t_py / $t_ferry" | bc -l)"
printf 'ferry / floor:            %.2fx\n' "$(echo "$t_ferry / $t_floor" | bc -l)"
printf 're-import / import:       %.2fx\n' "$(echo "$t_dup / $t_ferry" | bc -l)"
printf 'thunderbird / mbox:       %.2fx\n' "$(echo "$t_tb / $t_ferry" | bc -l)"
printf 'oe / mbox:                %.2fx\n' "$(echo "$t_oe / $t_ferry" | bc -l)"
