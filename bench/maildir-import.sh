#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# ferry import maildir on a nested maildir tree, against cp -a of the same tree (the
# floor) and Python's mailbox module copying it message by message; then the same tree
# as a tar.gz through ferry import archive, against tar xzf alone.
#   bench/maildir-import.sh [BUILD_DIR] [MESSAGES] [TARGET_MB]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
messages=${2:-20000}
target_mb=${3:-170}
work=$(mktemp -d /tmp/ferry-maildir-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target ferry-cli >/dev/null
ferry=$build/hosts/cli/ferry
python3 "$here/genmbox.py" "$work/bench.mbox" --messages "$messages" --target-mb "$target_mb" --attachment-every 10

# The messages spread over a tree of 30 folders up to three levels deep, with flags.
python3 - "$work/bench.mbox" "$work/tree" <<'PY'
import mailbox, random, sys
random.seed(7)
root = mailbox.Maildir(sys.argv[2], create=True)
folders = [root]
for i in range(10):
    top = root.add_folder(f"folder{i}")
    folders.append(top)
    for j in range(2):
        sub = top.add_folder(f"sub{j}")
        folders.append(sub)
        if j == 0:
            folders.append(sub.add_folder("deep"))
for n, m in enumerate(mailbox.mbox(sys.argv[1], create=False)):
    msg = mailbox.MaildirMessage(m)
    flags = random.choice(["", "S", "RS", "FS", "PS", "T"])
    if flags:
        msg.set_subdir("cur")
        msg.set_flags(flags)
    folders[n % len(folders)].add(msg)
PY
tar czf "$work/tree.tar.gz" -C "$work/tree" .

source "$here/measure.sh"

measure "cp -a (floor)" cp -a "$work/tree" "$work/copy"; t_cp=$secs
measure "ferry import maildir" "$ferry" import maildir "$work/tree" --store "$work/ferry"; t_ferry=$secs
measure "python3 mailbox Maildir -> Maildir" python3 -c '
import mailbox, sys
def copy(src, dst):
    for m in src:
        dst.add(mailbox.MaildirMessage(m))
    for name in src.list_folders():
        copy(src.get_folder(name), dst.add_folder(name))
copy(mailbox.Maildir(sys.argv[1], create=False), mailbox.Maildir(sys.argv[2], create=True))
' "$work/tree" "$work/python"; t_py=$secs
mkdir -p "$work/untar"
measure "tar xzf (floor)" tar xzf "$work/tree.tar.gz" -C "$work/untar"; t_tar=$secs
measure "ferry import archive (tar.gz)" "$ferry" import archive "$work/tree.tar.gz" --store "$work/ferry-archive"; t_archive=$secs

echo
echo "input: $(du -sm "$work/tree" | cut -f1) MB in $(find "$work/tree" -type f -path '*/cur/*' -o -type f -path '*/new/*' | wc -l) messages," \
     "$(find "$work/tree" -type d -name cur | wc -l) folders; tar.gz $(du -m "$work/tree.tar.gz" | cut -f1) MB"
printf 'ferry maildir / cp -a:        %.2fx\n' "$(echo "$t_ferry / $t_cp" | bc -l)"
printf 'python / ferry maildir:       %.2fx\n' "$(echo "$t_py / $t_ferry" | bc -l)"
printf 'ferry archive / tar xzf:      %.2fx\n' "$(echo "$t_archive / $t_tar" | bc -l)"
