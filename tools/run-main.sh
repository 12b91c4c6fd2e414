#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Installs what is needed, builds, imports the bundled sample mailbox into the
# default store and shows the store's folders.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ferry-cli

build/hosts/cli/ferry import mbox samples/teaparty.mbox --remove-duplicates
build/hosts/cli/ferry folders
