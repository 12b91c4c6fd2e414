# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Sourced by the benchmarks. measure LABEL COMMAND...: syncs, runs COMMAND once, prints
# "LABEL  seconds  peak RSS", and leaves the seconds in $secs. Needs $work.
measure() {
    local label=$1; shift
    sync
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
    read -r secs kb < "$work/time"
    printf '%-40s %7.2f s  peak RSS %6.1f MB\n' "$label" "$secs" "$(echo "$kb / 1024" | bc -l)"
}
