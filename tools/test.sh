#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Installs what is needed, builds, and runs the whole test suite twice: once as
# built for use, once under AddressSanitizer and UndefinedBehaviorSanitizer; then
# each fuzz target for a short bounded time; then builds the Debian packages, checks
# them with lintian, installs them, builds a host against what they installed, and
# removes them again.
#   tools/test.sh [FUZZ_SECONDS]     (default 30; 0 skips fuzzing)
#   tools/test.sh --package          the package step alone
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

# The packages libferry0, libferry-dev, ferry and ferry-assistant, built with
# dpkg-buildpackage from a copy of the tree (its files as committed or added, no
# build folders) in build-package/, where the .deb files land.
package_step() {
    tools/install-deps.sh --package
    local out=build-package started=$SECONDS
    rm -rf "$out"
    mkdir -p "$out/src"
    git ls-files -z --cached --others --exclude-standard |
        tar --null --ignore-failed-read -T - -cf - | tar -xf - -C "$out/src"
    (cd "$out/src" && dpkg-buildpackage -us -uc -b -j"$jobs")
    echo "package: built in $((SECONDS - started)) s"
    lintian --fail-on error "$out"/ferry_*.changes

    local debs=("$PWD/$out"/libferry0_*.deb "$PWD/$out"/libferry-dev_*.deb "$PWD/$out"/ferry_*.deb
                "$PWD/$out"/ferry-assistant_*.deb)
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${debs[@]}"
    # Whatever the checks say, the machine is left without the packages.
    trap remove_packages EXIT
    ferry --version
    QT_QPA_PLATFORM=xcb DISPLAY= ferry-assistant --version
    # The catalogues, found where the package put them. (grep reads to the end: with
    # pipefail, one that stopped at the first match would fail the writer with SIGPIPE.)
    LC_ALL=de_DE.UTF-8 ferry filters | grep "mbox-Dateien importieren" > /dev/null
    LC_ALL=fr_FR.UTF-8 QT_QPA_PLATFORM=xcb DISPLAY= ferry-assistant --help | grep "^Utilisation" > /dev/null
    desktop-file-validate /usr/share/applications/org.tarn.pim.ferry.assistant.desktop
    appstreamcli validate --no-net /usr/share/metainfo/org.tarn.pim.ferry.assistant.metainfo.xml
    # A host of one's own against the installed package, with CMake and with pkg-config.
    cmake -S tests/package/consumer -B "$out/consumer" -G Ninja
    cmake --build "$out/consumer"
    "$out/consumer/consumer"
    # shellcheck disable=SC2046
    c++ -std=c++17 -fPIC tests/package/consumer/main.cpp $(pkg-config --cflags --libs ferrycellar) \
        -o "$out/consumer-pc"
    "$out/consumer-pc"
    remove_packages
    trap - EXIT
    echo "package: built, checked, installed and used in $((SECONDS - started)) s"
}

remove_packages() {
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y ferry-assistant ferry libferry-dev libferry0
}

if [ "${1:-}" = "--package" ]; then
    package_step
    exit 0
fi
fuzz_seconds=${1:-30}

tools/install-deps.sh

# Every file says its licence (an SPDX line at its head, or .reuse/dep5 for data).
reuse lint

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFERRY_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-sanitize && ctest --output-on-failure -j "$jobs")

if [ "$fuzz_seconds" != 0 ] && [ -x tools/run-fuzzers.sh ]; then
    tools/run-fuzzers.sh "$fuzz_seconds"
fi

package_step
