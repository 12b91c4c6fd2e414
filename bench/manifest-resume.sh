#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# What the run's report and journal, a dry run and duplicates by content cost, on
# 20,000 messages (the store-import benchmark's mailbox), one run each, `sync` before
# each timing:
#   - the import with its report and journal against one without either (the run
#     always keeps a journal, so the baseline is ferry built from a commit before
#     them, given as FERRY_BASELINE), and against the import with its journal alone;
#   - --dry-run against the import;
#   - a re-import with --remove-duplicates=content against --remove-duplicates.
#   bench/manifest-resume.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=$(mktemp -d /tmp/ferry-manifest-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target ferry-cli >/dev/null
ferry=$build/hosts/cli/ferry
mbox=$work/bench.mbox
python3 "$here/genmbox.py" "$mbox" --messages 20000 --target-mb 170 --attachment-every 10

source "$here/measure.sh"

measure "import, report and journal" "$ferry" import mbox "$mbox" --store "$work/with" --report "$work/report.jsonl"; t_with=$secs
measure "import, journal only" "$ferry" import mbox "$mbox" --store "$work/journal"; t_journal=$secs
measure "dry run of the import" "$ferry" import mbox "$mbox" --store "$work/dry" --dry-run; t_dry=$secs
measure "re-import, --remove-duplicates" "$ferry" import mbox "$mbox" --store "$work/with" --remove-duplicates; t_id=$secs
measure "re-import, --remove-duplicates=content" "$ferry" import mbox "$mbox" --store "$work/with" --remove-duplicates=content; t_content=$secs
# The same build with no journal: the libraries' ImportRun takes no such option, so
# the baseline is the import of the commit before the journal, when it is given:
#   FERRY_BASELINE=/path/to/old/ferry bench/manifest-resume.sh
if [ -n "${FERRY_BASELINE:-}" ]; then
    measure "import without report or journal (baseline)" "$FERRY_BASELINE" import mbox "$mbox" --store "$work/base"; t_base=$secs
    printf 'report+journal / none:    %.3fx\n' "$(echo "$t_with / $t_base" | bc -l)"
    printf 'journal / none:           %.3fx\n' "$(echo "$t_journal / $t_base" | bc -l)"
fi
printf 'report+journal / journal: %.3fx\n' "$(echo "$t_with / $t_journal" | bc -l)"
printf 'dry run / import:         %.3fx\n' "$(echo "$t_dry / $t_journal" | bc -l)"
printf 'content / message-id:     %.3fx\n' "$(echo "$t_content / $t_id" | bc -l)"
