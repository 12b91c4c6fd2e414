#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# The mbox filter alone: ~200 MB / 20,000 messages, then ~2 GB, into an importer
# that only reads each message file. Peak memory must not grow with the file.
#   bench/mbox-split.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=${FERRY_BENCH_DIR:-$(mktemp -d /tmp/ferry-bench.XXXXXX)}
trap '[ -z "${FERRY_BENCH_DIR:-}" ] && rm -rf "$work"' EXIT

cmake --build "$build" --target ferry-mbox-bench >/dev/null
bin=$build/bench/ferry-mbox-bench

python3 "$here/genmbox.py" "$work/200.mbox" --messages 20000 --target-mb 200
echo "== 200 MB"
"$bin" "$work/200.mbox"

# Ten copies of the same mailbox make one file of about 2 GB.
for _ in $(seq 10); do cat "$work/200.mbox"; done > "$work/2000.mbox"
rm -f "$work/200.mbox"
echo "== 2 GB"
"$bin" "$work/2000.mbox"
