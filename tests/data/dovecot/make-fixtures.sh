#!/bin/sh
# Makes the fixtures of this directory with Dovecot's own tools (dovecot-core), run as
# root: a private Dovecot (no listeners, its own configuration, user "test" mapped to
# uid 65534) imports the messages of seed/ with their dates into its maildir, marks
# them with `doveadm flags add`, and writes the same mail as an mbox tree with
# `doveadm backup`. The tests read the files made here; they never run Dovecot.
#   tests/data/dovecot/make-fixtures.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/ferry-dovecot.XXXXXX)
chmod 755 "$work"
trap 'doveadm -c "$work/dovecot.conf" stop 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir -p "$work/run" "$work/state" "$work/home"
chown 65534:65534 "$work/home"
cat > "$work/dovecot.conf" <<CONF
base_dir = $work/run
state_dir = $work/state
log_path = $work/log
protocols =
ssl = no
first_valid_uid = 1
mail_location = maildir:~/Maildir
namespace inbox {
  inbox = yes
  prefix =
  separator = /
}
passdb {
  driver = static
  args = password=unused
}
userdb {
  driver = static
  args = uid=65534 gid=65534 home=$work/home
}
CONF
dovecot -c "$work/dovecot.conf"
adm() { doveadm -c "$work/dovecot.conf" "$@"; }

# The seed: a maildir tree of the messages in seed/, each file's time the date it
# arrived (which its name carries: 20240101T100000-<id>.eml). Dovecot's import keeps
# these dates.
seed="$work/seed"
for folder in "$here"/seed/*; do
    name=$(basename "$folder")
    dir="$seed/.$name"
    [ "$name" = INBOX ] && dir="$seed"
    mkdir -p "$dir/cur" "$dir/new" "$dir/tmp"
    for message in "$folder"/*.eml; do
        base=$(basename "$message" .eml)
        stamp=$(echo "$base" | sed 's/^\([0-9]\{8\}\)T\([0-9]\{2\}\)\([0-9]\{2\}\)\([0-9]\{2\}\).*/\1 \2:\3:\4/')
        cp "$message" "$dir/cur/$base:2,"
        touch -d "$stamp UTC" "$dir/cur/$base:2,"
    done
done
chown -R 65534:65534 "$seed"
adm import -u test "maildir:$seed" "" all

# States, by the fixture name of each message (its X-Fixture-Id header).
# Ids are searched as substrings: none is part of another.
mark() { adm flags add -u test "$2" mailbox '*' header X-Fixture-Id "$1"; }
mark read '\Seen'
mark replied '\Seen \Answered'
mark flagged '\Flagged'
mark deleted '\Seen \Deleted'
mark draft '\Draft'
mark forwarded '\Seen $Forwarded'
mark keywords '\Seen $Junk Work'
mark sent '\Seen'
mark list-1 '\Seen'

rm -rf "$here/maildir" "$here/mbox"
cp -a "$work/home/Maildir" "$here/maildir"
mkdir -p "$work/home/mbox"
chown 65534:65534 "$work/home/mbox"
adm backup -u test "mbox:~/mbox:INBOX=~/mbox/INBOX"
cp -a "$work/home/mbox" "$here/mbox"
# What Dovecot itself reports of every message, to compare the imports with.
adm fetch -u test 'mailbox uid flags date.received hdr.message-id' mailbox '*' > "$here/fetch.txt"
# The index files are Dovecot's cache, not mail: they change with every run.
find "$here/maildir" "$here/mbox" -name 'dovecot.*index*' -exec rm -f {} +
chown -R "$(stat -c %u:%g "$here")" "$here/maildir" "$here/mbox"
