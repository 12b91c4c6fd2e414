#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""Every account of a Thunderbird profile: a generated profile with local folders, a
POP account and the offline copies of an IMAP account, imported by `ferry import
thunderbird --profile` with and without --include-imap-cache, every message read back
from the store with Python's mailbox module."""
import email.parser
import json
import mailbox
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import ferry, folders  # noqa: E402

HEADERS = email.parser.BytesHeaderParser()

# Profile path of a mailbox file -> (store folder, messages).
PROFILE = {
    "Mail/Local Folders/Inbox": ("Thunderbird-Import/Inbox", 3),
    "Mail/Local Folders/Inbox.sbd/Work": ("Thunderbird-Import/Inbox/Work", 1),
    "Mail/Local Folders/Trash": ("Thunderbird-Import/Trash", 1),
    "Mail/pop.example.com/Inbox": ("Thunderbird-Import/pop.example.com/Inbox", 4),
    "Mail/pop.example.com/Inbox.sbd/Bills": ("Thunderbird-Import/pop.example.com/Inbox/Bills", 2),
    "Mail/pop.example.com/Sent": ("Thunderbird-Import/pop.example.com/Sent", 1),
    "ImapMail/imap.example.com/INBOX": ("Thunderbird-Import/imap.example.com/INBOX", 5),
    "ImapMail/imap.example.com/INBOX.sbd/Lists": ("Thunderbird-Import/imap.example.com/INBOX/Lists", 2),
}


class AccountsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-cli-accounts.")
        self.home = os.path.join(self.tmp, "home")
        settings = os.path.join(self.home, ".thunderbird")
        self.profile = os.path.join(settings, "ab12.default")
        os.makedirs(self.profile)
        with open(os.path.join(settings, "profiles.ini"), "w") as f:
            f.write("[Profile0]\nName=default\nIsRelative=1\nPath=ab12.default\nDefault=1\n")
        self.ids = {}
        for path, (folder, count) in PROFILE.items():
            full = os.path.join(self.profile, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                for i in range(count):
                    message_id = "<%d.%s@accounts>" % (i, folder.replace("/", "."))
                    self.ids.setdefault(folder, set()).add(message_id)
                    f.write(b"From - Mon Jan  1 00:00:00 2024\n")
                    f.write(("Message-ID: %s\nSubject: %s\n\nbody\n\n" % (message_id, folder)).encode())
            with open(full + ".msf", "w") as f:
                f.write("// an index, never read\n")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def stored_ids(self):
        out = {}
        for folder, path in folders(self.store).items():
            box = mailbox.Maildir(path, factory=None, create=False)
            ids = {HEADERS.parsebytes(box.get_bytes(key))["Message-ID"] for key in box.keys()}
            if ids:
                out[folder] = ids
        return out

    def run_profile(self, *extra):
        proc = ferry("import", "thunderbird", "--profile", "--store", self.store, "--json", *extra,
                     env={"HOME": self.home}, check_rc=0)
        return json.loads(proc.stdout), proc.stderr.decode()

    def test_without_the_imap_cache(self):
        summary, log = self.run_profile()
        want = {folder: ids for folder, ids in self.ids.items() if "imap.example.com" not in folder}
        self.assertEqual(self.stored_ids(), want)
        self.assertEqual(summary["imported"], sum(len(ids) for ids in want.values()))
        self.assertEqual(summary["failed"], 0)
        # The IMAP account is named, with its messages counted, in one line.
        lines = [line for line in log.splitlines() if "offline copies of IMAP accounts" in line]
        self.assertEqual(len(lines), 1, log)
        self.assertIn(os.path.join(self.profile, "ImapMail", "imap.example.com") + " (7 messages)", lines[0])

    def test_with_the_imap_cache(self):
        summary, log = self.run_profile("--include-imap-cache")
        self.assertEqual(self.stored_ids(), self.ids)
        self.assertEqual(summary["imported"], sum(len(ids) for ids in self.ids.values()))
        self.assertNotIn("offline copies of IMAP accounts", log)

    def test_local_folders_chosen_themselves(self):
        local = os.path.join(self.profile, "Mail", "Local Folders")
        ferry("import", "thunderbird", local, "--store", self.store, "--json", check_rc=0)
        want = {folder: ids for folder, ids in self.ids.items() if "example.com" not in folder}
        self.assertEqual(self.stored_ids(), want)

    def test_only_for_the_thunderbird_family(self):
        self.assertEqual(ferry("import", "mbox", os.path.join(self.profile, "Mail", "Local Folders", "Inbox"),
                               "--include-imap-cache", "--store", self.store).returncode, 2)


if __name__ == "__main__":
    unittest.main()
