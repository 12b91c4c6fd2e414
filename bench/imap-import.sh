#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# ferry import mbox into a local IMAP server (a private Dovecot) against mbsync and a
# Python imaplib loop, 20,000 messages each into a fresh folder, and ferry migrate over
# 8 mailboxes with --jobs 1 and --jobs 4 (see imap-import.py). Once with the server's
# default fsync, once with mail_fsync = never.
#   bench/imap-import.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
"$here/../tools/install-deps.sh" --bench
cmake --build "$build" --target ferry-cli >/dev/null
python3 "$here/imap-import.py" "$build/hosts/cli/ferry"
python3 "$here/imap-import.py" "$build/hosts/cli/ferry" --fsync never
