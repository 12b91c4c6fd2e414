#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""Imports into a local IMAP server (a private Dovecot, as the tests start one):
20,000 generated messages, each run into a fresh folder of the same server, by
`ferry import mbox --imap`, by mbsync pushing the same messages from a maildir, and by
a Python imaplib loop appending them one by one; then `ferry migrate` over 8 mailboxes
with --jobs 1 and --jobs 4. Prints seconds and peak memory; asserts nothing.

    bench/imap-import.py FERRY [--messages N] [--fsync never] [--skip-imaplib]
"""
import argparse
import imaplib
import mailbox
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "hosts"))
import dovecot  # noqa: E402
from test_cli import split_mbox  # noqa: E402

PASSWORD = "bench-password"


def measure(label, command, env=None, results=None):
    subprocess.run(["sync"])
    timing = os.path.join(work, "time")
    started = time.monotonic()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", timing, *command], capture_output=True,
                          env={**os.environ, **(env or {})})
    seconds = time.monotonic() - started
    if proc.returncode != 0:
        sys.exit(f"{label} failed ({proc.returncode}):\n{proc.stderr.decode(errors='replace')[-3000:]}")
    with open(timing) as f:
        kb = int(f.read().split()[-1])
    print(f"{label:48s} {seconds:8.2f} s  peak RSS {kb / 1024:7.1f} MB", flush=True)
    return seconds


def main():
    global work
    parser = argparse.ArgumentParser()
    parser.add_argument("ferry")
    parser.add_argument("--messages", type=int, default=20000)
    parser.add_argument("--fsync", default="", help="Dovecot's mail_fsync (default: the server's own)")
    parser.add_argument("--skip-imaplib", action="store_true")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="ferry-imap-bench-")
    os.chmod(work, 0o755)
    try:
        mbox = os.path.join(work, "bench.mbox")
        subprocess.run([sys.executable, os.path.join(here, "genmbox.py"), mbox, "--messages", str(args.messages),
                        "--target-mb", str(170 * args.messages // 20000), "--attachment-every", "10"], check=True)
        with open(mbox, "rb") as f:
            messages = split_mbox(f.read())
        os.makedirs(os.path.join(work, "near"))
        maildir = mailbox.Maildir(os.path.join(work, "near", "bench"), create=True)
        for m in messages:
            maildir.add(m)
        # Eight mailboxes for the migration, an eighth of the messages each.
        rows = []
        for i in range(8):
            path = os.path.join(work, f"box{i}.mbox")
            with open(path, "wb") as f:
                for m in messages[i::8]:
                    f.write(b"From bench@example.org Mon Jan  1 00:00:00 2024\n" + m)
            rows.append(path)

        settings = f"mail_fsync = {args.fsync}\n" if args.fsync else ""
        server = dovecot.Dovecot(mail_location="maildir:~/Maildir:LAYOUT=fs", tls=True, password=PASSWORD,
                                 settings=settings)
        server.start()
        try:
            print(f"{len(messages)} messages, {os.path.getsize(mbox) / 1e6:.1f} MB; Dovecot "
                  f"mail_fsync = {args.fsync or 'optimized (default)'}; STARTTLS on 127.0.0.1:{server.port}")
            url = f"imap://{server.user}@{server.host}:{server.port}"
            env = {"FERRY_IMAP_PASSWORD": PASSWORD}
            t_ferry = measure("ferry import mbox --imap", [args.ferry, "import", "mbox", mbox, "--imap",
                                                            url + "/ferry", "--ca-file", server.cafile], env)
            # Memory stays flat: an eighth of the messages costs what all of them do.
            measure(f"ferry import mbox --imap, {len(messages[0::8])} messages",
                    [args.ferry, "import", "mbox", rows[0], "--imap", url + "/ferry-small", "--ca-file",
                     server.cafile], env)
            measure("ferry re-import --remove-duplicates", [args.ferry, "import", "mbox", mbox, "--imap",
                                                            url + "/ferry", "--ca-file", server.cafile,
                                                            "--remove-duplicates"], env)

            rc = os.path.join(work, "mbsyncrc")
            with open(rc, "w") as f:
                f.write(f"IMAPAccount bench\nHost localhost\nPort {server.port}\nUser {server.user}\n"
                        f"Pass {PASSWORD}\nSSLType STARTTLS\nCertificateFile {server.cafile}\n\n"
                        f"IMAPStore far\nAccount bench\n\n"
                        f"MaildirStore near\nPath {work}/near/\nInbox {work}/near/INBOX\n\n"
                        f"Channel push\nFar :far:mbsync\nNear :near:bench\nCreate Far\nSync Push\n"
                        f"Expunge None\nSyncState *\n")
            t_mbsync = measure("mbsync (push from a maildir)", ["mbsync", "-c", rc, "push"])

            if not args.skip_imaplib:
                script = ("import imaplib, mailbox, ssl, sys\n"
                          "m = imaplib.IMAP4(sys.argv[1], int(sys.argv[2]))\n"
                          "m.starttls(ssl.create_default_context(cafile=sys.argv[3]))\n"
                          "m.login(sys.argv[4], sys.argv[5])\n"
                          "m.create('imaplib')\n"
                          "for key, msg in mailbox.Maildir(sys.argv[6], factory=None).iteritems():\n"
                          "    m.append('imaplib', None, None, msg.as_bytes().replace(b'\\n', b'\\r\\n'))\n"
                          "m.logout()\n")
                measure("python3 imaplib, one APPEND a message",
                        [sys.executable, "-c", script, server.host, str(server.port), server.cafile, server.user,
                         PASSWORD, os.path.join(work, "near", "bench")])

            print(f"ferry / mbsync: {t_ferry / t_mbsync:.2f}")

            password_file = os.path.join(work, "pw")
            with open(password_file, "w") as f:
                f.write(PASSWORD + "\n")
            times = {}
            for jobs in (1, 4):
                plan = os.path.join(work, f"plan{jobs}.csv")
                with open(plan, "w") as f:
                    f.write("filter,source,destination,password_file\n")
                    for i, path in enumerate(rows):
                        f.write(f"mbox,{path},{url}/migrate{jobs}/box{i},{password_file}\n")
                times[jobs] = measure(f"ferry migrate, 8 mailboxes, --jobs {jobs}",
                                      [args.ferry, "migrate", plan, "--jobs", str(jobs), "--ca-file",
                                       server.cafile])
            print(f"migrate --jobs 1 / --jobs 4: {times[1] / times[4]:.2f}")
        finally:
            server.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
