#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The store in each of its layouts, read by other mail programs: a Thunderbird tree
with nested folders, a folder name holding a dot and one in another script, imported
with --layout, then listed and counted by a private Dovecot over IMAP on a loopback
port, read with Python's mailbox module, and one folder read by mutt; a store keeps
its layout and refuses another."""
import email.parser
import json
import mailbox
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dovecot import DOVEADM, Dovecot  # noqa: E402
from test_cli import ferry, folders  # noqa: E402

HEADERS = email.parser.BytesHeaderParser()

# Mailbox file of the local folders -> (folder below the import folder, messages).
TREE = {
    "Inbox": ("Inbox", 3),
    "Inbox.sbd/Work": ("Inbox/Work", 2),
    "Inbox.sbd/Work.sbd/Deep": ("Inbox/Work/Deep", 1),
    "Notes.2020": ("Notes.2020", 1),
    "\u00c9t\u00e9": ("\u00c9t\u00e9", 2),
    "Archives.sbd/2019.old": ("Archives/2019", 1),
}
TOP = "Thunderbird-Import"


def expected_counts():
    """Folder path -> messages, the folders made only to hold others at 0."""
    counts = {TOP: 0, TOP + "/Archives": 0}
    for folder, n in TREE.values():
        counts[TOP + "/" + folder] = n
    return counts


def make_local_folders(path):
    ids = {}
    for name, (folder, n) in TREE.items():
        box = os.path.join(path, name)
        os.makedirs(os.path.dirname(box), exist_ok=True)
        with open(box, "wb") as f:
            for i in range(n):
                message_id = "<%d.%s@layouts>" % (i, re.sub(r"[^A-Za-z0-9]", "-", folder))
                ids.setdefault(TOP + "/" + folder, set()).add(message_id)
                f.write(b"From - Mon Jan  1 00:00:00 2024\n")
                f.write(("Message-ID: %s\nSubject: %s %d\n\nbody\n\n" % (message_id, folder, i)).encode())
    return ids


def imap_utf7_decode(name):
    """An IMAP mailbox name (modified UTF-7) as text."""
    out, i = "", 0
    while i < len(name):
        if name[i] == "&":
            end = name.index("-", i)
            run = name[i + 1:end]
            out += "&" if not run else ("+" + run.replace(",", "/") + "-").encode().decode("utf-7")
            i = end + 1
        else:
            out += name[i]
            i += 1
    return out


def dovecot_counts(server):
    """Mailbox -> messages, as Dovecot lists them over IMAP (separator /)."""
    counts = {}
    with server.imap() as imap:
        typ, listing = imap.list()
        assert typ == "OK", listing
        for line in listing:
            match = re.match(rb'\((?P<flags>[^)]*)\) "(?P<sep>[^"]*)" (?P<name>.*)$', line)
            name = match.group("name").decode()
            if name.startswith('"'):
                name = name[1:-1].replace('\\"', '"').replace("\\\\", "\\")
            quoted = '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'
            typ, status = imap.status(quoted, "(MESSAGES)")
            assert typ == "OK", (name, status)
            counts[imap_utf7_decode(name)] = int(re.search(rb"MESSAGES (\d+)", status[0]).group(1))
    return counts


def setting(lines, pattern):
    for line in lines:
        match = re.search(pattern, line)
        if match:
            return match.group(1)
    return None


def mutt_read(folder):
    """The messages mutt reads in `folder`, as mutt pipes them out one by one; mutt runs
    on a pseudo-terminal, keys pushed, no configuration of the machine read."""
    out_dir = tempfile.mkdtemp(prefix="ferry-mutt.")
    out = os.path.join(out_dir, "piped")
    keys = "<tag-pattern>~A<enter><tag-prefix><pipe-message>cat >> %s<enter><quit>" % out
    command = ["mutt", "-n", "-F", "/dev/null", "-R", "-f", folder,
               "-e", "set pipe_split=yes pipe_decode=no wait_key=no mark_old=no",
               "-e", 'push "%s"' % keys]
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "vt100"
        os.environ["HOME"] = out_dir
        os.execvp(command[0], command)
    deadline = time.monotonic() + 60
    status = None
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                try:
                    os.read(fd, 65536)
                except OSError:
                    pass
            done, code = os.waitpid(pid, os.WNOHANG)
            if done:
                status = code
                break
    finally:
        if status is None:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
        os.close(fd)
    try:
        with open(out, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        data = b""
    shutil.rmtree(out_dir)
    return status, set(m.decode() for m in re.findall(rb"^Message-ID: (\S+)", data, re.M))


class LayoutTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-cli-layouts.")
        os.chmod(self.tmp, 0o755)
        self.source = os.path.join(self.tmp, "Local Folders")
        self.ids = make_local_folders(self.source)
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def run_import(self, *extra, rc=0):
        proc = ferry("import", "thunderbird", self.source, "--store", self.store, "--json", *extra, check_rc=rc)
        return json.loads(proc.stdout)

    def check_mutt(self, summary):
        folder = setting(summary["how_to_open"], r"mutt -f (\S+)$")
        self.assertIsNotNone(folder, summary["how_to_open"])
        status, ids = mutt_read(folder)
        self.assertEqual(status, 0)
        self.assertIn(ids, list(self.ids.values()))

    def check_dovecot(self, summary, settings=""):
        location = setting(summary["how_to_open"], r"mail_location = (\S+)$")
        self.assertIsNotNone(location, summary["how_to_open"])
        with Dovecot(mail_location=location, settings=settings) as server:
            server.give(self.store)
            got = dovecot_counts(server)
        want = dict(expected_counts(), INBOX=0)
        self.assertEqual(got, want)

    def test_maildirplusplus(self):
        summary = self.run_import("--layout", "maildir++")
        self.assertEqual(summary["imported"], 10)
        # The root is the INBOX; every folder is .A.B beside it, its name in modified
        # UTF-7, a dot in it written as the servers' list escape writes it.
        names = sorted(n for n in os.listdir(self.store) if n.startswith(".") and n != ".ferry-layout"
                       and n != ".ferry-lock")
        self.assertEqual(names, sorted([".Thunderbird-Import", ".Thunderbird-Import.Archives",
                                        ".Thunderbird-Import.Archives.2019", ".Thunderbird-Import.Inbox",
                                        ".Thunderbird-Import.Inbox.Work", ".Thunderbird-Import.Inbox.Work.Deep",
                                        ".Thunderbird-Import.Notes\\2e2020", ".Thunderbird-Import.&AMk-t&AOk-"]))
        escape = setting(summary["how_to_open"], r"(listescape)")
        self.assertEqual(escape, "listescape")
        self.check_dovecot(summary, "mail_plugins = $mail_plugins listescape\n"
                                    "namespace inbox {\n  inbox = yes\n  separator = /\n}\n")
        # Python's mailbox reads the servers' layout as it is: folders by on-disk name.
        box = mailbox.Maildir(self.store, factory=None, create=False)
        counts = {name: len(box.get_folder(name)) for name in box.list_folders()}
        self.assertEqual(counts[TOP + ".Inbox.Work"], 2)
        self.assertEqual(counts[TOP + ".Notes\\2e2020"], 1)
        self.assertEqual(counts[TOP + ".&AMk-t&AOk-"], 2)
        self.assertEqual(sum(counts.values()), 10)
        self.check_mutt(summary)

    def test_fs(self):
        summary = self.run_import("--layout=fs")
        self.assertEqual(summary["imported"], 10)
        for path, count in expected_counts().items():
            box = mailbox.Maildir(os.path.join(self.store, *path.split("/")), factory=None, create=False)
            ids = {HEADERS.parsebytes(box.get_bytes(k))["Message-ID"] for k in box.keys()}
            self.assertEqual(ids, self.ids.get(path, set()), path)
        self.check_dovecot(summary)
        self.check_mutt(summary)

    def test_skiff_and_layout_kept(self):
        summary = self.run_import()
        stored = folders(self.store)
        self.assertEqual(set(stored), set(expected_counts()))
        # Dovecot opens each folder as a maildir of its own.
        location = setting(summary["how_to_open"], r"mail_location = maildir:(\S+)$")
        self.assertIn(location, stored.values())
        with Dovecot(mail_location="maildir:" + self.store) as server:
            server.give(self.store)
            for path, directory in stored.items():
                done = subprocess.run([DOVEADM, "-c", server.config, "-o", "mail_location=maildir:" + directory,
                                       "mailbox", "status", "-u", server.user, "messages", "INBOX"],
                                      capture_output=True, check=True, timeout=60)
                self.assertEqual(int(done.stdout.split(b"=")[1]), expected_counts()[path], path)
        self.check_mutt(summary)

        # The store keeps its layout: another is refused, naming both; none keeps it.
        proc = ferry("import", "thunderbird", self.source, "--store", self.store, "--layout", "fs")
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(proc.stderr.decode(), r"skiff layout.*fs layout")
        with open(os.path.join(self.store, ".ferry-layout")) as f:
            self.assertEqual(f.read(), "skiff\n")
        self.assertEqual(ferry("import", "mbox", "--layout", "mh", "x").returncode, 2)


if __name__ == "__main__":
    unittest.main()
