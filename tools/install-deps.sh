#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Installs the Debian packages that building, testing and benchmarking need.
# Does nothing when they are all present already.
#   tools/install-deps.sh [--bench] [--package]
#     --bench     also what bench/ compares against
#     --package   also what building and checking the Debian packages needs
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libarchive-dev zlib1g-dev libbz2-dev libgmime-3.0-dev libssl-dev gettext
    python3 python3-jsonschema zsh clang libclang-rt-14-dev undbx fonts-dejavu-core dovecot-core dovecot-imapd mutt
    desktop-file-utils appstream groff-base
    # Every file's licence, checked against the REUSE rules.
    reuse
    # The translated runs: the locales they run in, and Qt's own texts in those languages.
    locales qt6-translations-l10n
    # Outlook's files: libpff (whose header wants libbfio's) and libgsf.
    libpff-dev libbfio-dev libgsf-1-dev
    # What the Outlook tests compare against: readpst, and msgconvert with the
    # address module it needs but only recommends.
    pst-utils libemail-outlook-message-perl libemail-address-perl
    libetpan-dev libgnutls28-dev cyrus-common sasl2-bin openssl
)
for option in "$@"; do
    case "$option" in
        --bench) packages+=(mb2md time bc zip unzip isync) ;;
        --package) packages+=(dpkg-dev debhelper fakeroot lintian) ;;
        *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
    esac
done

# Cyrus's IMAP daemon, the tests' second server. Its package conflicts with Dovecot's
# (both are "the" IMAP server of a machine), so it is unpacked where only the tests
# look for it, beside the libraries cyrus-common installs.
cyrus_dir=/usr/local/lib/ferry-tests/cyrus-imapd
install_cyrus_imapd() {
    [ -x "$cyrus_dir/usr/lib/cyrus/bin/imapd" ] && return 0
    local tmp
    tmp=$(mktemp -d)
    chmod 755 "$tmp"
    (cd "$tmp" && { "${as_root[@]}" apt-get download cyrus-imapd \
        || { "${as_root[@]}" apt-get update && "${as_root[@]}" apt-get download cyrus-imapd; }; })
    "${as_root[@]}" mkdir -p "$cyrus_dir"
    "${as_root[@]}" dpkg-deb -x "$tmp"/cyrus-imapd_*.deb "$cyrus_dir"
    rm -rf "$tmp"
}

# The locales the translation tests run in; compiled once, beside the system's own.
locales_wanted=(de_DE fr_FR)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
missing_locales=()
for l in "${locales_wanted[@]}"; do
    locale -a 2>/dev/null | grep -qix "$l.utf-\?8" || missing_locales+=("$l")
done
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
    "${as_root[@]}" apt-get update
    "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
for l in "${missing_locales[@]}"; do
    "${as_root[@]}" localedef -i "$l" -c -f UTF-8 -A /usr/share/locale/locale.alias "$l.UTF-8"
done
install_cyrus_imapd
