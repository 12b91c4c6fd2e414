#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""End-to-end runs of the Gmail filter through `ferry`: a Takeout mbox with every kind
of label, under both label policies, read back from a real store with the keywords
of its flags files."""
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import ferry, folders, messages_in  # noqa: E402

# Subject, the labels as Takeout writes them.
MESSAGES = [
    ("inbox unread", "Inbox,Unread,Important,Category Personal"),
    ("starred work", 'Inbox,Starred,Work,"Travel, 2020",Opened'),
    ("nested", "Work/Projects,Category Social"),
    ("sent", "Sent"),
    ("draft", "Drafts,Unread"),
    ("trash", "Trash"),
    ("spam", "Spam,Unread"),
    ("archived", "Archived"),
    ("no field", None),
    ("other language", "Posteingang,Wichtig"),
]

COPIES = {
    "INBOX": {"inbox unread": ("", {"Important", "Category Personal"}),
              "starred work": ("FS", {"Opened"})},
    "Work": {"starred work": ("FS", {"Opened"})},
    "Travel, 2020": {"starred work": ("FS", {"Opened"})},
    "Work/Projects": {"nested": ("S", {"Category Social"})},
    "Sent": {"sent": ("S", set())},
    "Drafts": {"draft": ("D", set())},
    "Trash": {"trash": ("ST", set())},
    "Spam": {"spam": ("", {"$Junk"})},
    "All Mail": {"archived": ("S", set()), "no field": ("S", set())},
    "Posteingang": {"other language": ("S", set())},
    "Wichtig": {"other language": ("S", set())},
}

ONE = {
    "INBOX": {"inbox unread": ("", {"Important", "Category Personal"})},
    "Work": {"starred work": ("FS", {"Opened", "Inbox", "Travel, 2020"})},
    "Work/Projects": {"nested": ("S", {"Category Social"})},
    "Sent": {"sent": ("S", set())},
    "Drafts": {"draft": ("D", set())},
    "Trash": {"trash": ("ST", set())},
    "Spam": {"spam": ("", {"$Junk"})},
    "All Mail": {"archived": ("S", set()), "no field": ("S", set())},
    "Posteingang": {"other language": ("S", {"Wichtig"})},
}


def mbox():
    out = b""
    for subject, labels in MESSAGES:
        out += b"From 1234567890@xxx Mon Jan 01 00:00:00 +0000 2024\n"
        out += b"X-GM-THRID: 1234567890\n"
        if labels is not None:
            out += b"X-Gmail-Labels: " + labels.encode() + b"\n"
        out += b"From: a@example.com\nSubject: " + subject.encode() + b"\n"
        out += b"Message-ID: <" + subject.replace(" ", ".").encode() + b"@example.com>\n\nbody\n\n"
    return out


def keywords_of(folder_dir):
    """Keywords by the unique part of each message file's name (.ferry-flags, last
    line of a message counts; %XX spells a byte)."""
    out = {}
    path = os.path.join(folder_dir, ".ferry-flags")
    if os.path.exists(path):
        with open(path, "rb") as f:
            for line in f:
                unique, *flags = line.rstrip(b"\n").split(b" ")
                out[unique.decode()] = {_unescape(f) for f in flags}
    return out


def _unescape(flag):
    out, i = b"", 0
    while i < len(flag):
        if flag[i:i + 1] == b"%":
            out += bytes.fromhex(flag[i + 1:i + 3].decode())
            i += 3
        else:
            out += flag[i:i + 1]
            i += 1
    return out.decode()


class GmailTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-gmail-test.")
        self.store = os.path.join(self.tmp, "store")
        self.source = os.path.join(self.tmp, "All mail.mbox")
        with open(self.source, "wb") as f:
            f.write(mbox())

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def stored(self):
        top = "GMAIL-All mail/"
        out = {}
        for folder, path in folders(self.store).items():
            if not folder.startswith(top):
                continue
            keywords = keywords_of(path)
            for name in os.listdir(os.path.join(path, "cur")):
                with open(os.path.join(path, "cur", name), "rb") as f:
                    raw = f.read()
                subject = [ln for ln in raw.split(b"\n") if ln.startswith(b"Subject: ")][0][9:].decode()
                # Every copy is dated by its separator line.
                self.assertEqual(os.stat(os.path.join(path, "cur", name)).st_mtime, 1704067200, subject)
                # The upper-case letters are the states; lower-case ones spell keywords,
                # which the flags file names in full.
                letters = "".join(sorted(c for c in name.split(":2,")[1] if c.isupper()))
                out.setdefault(folder[len(top):], {})[subject] = (letters, keywords.get(name.split(":2,")[0], set()))
                # The label field stays in the message.
                labels = dict(MESSAGES)[subject]
                if labels is not None:
                    self.assertIn(b"X-Gmail-Labels: " + labels.encode() + b"\n", raw)
        return out

    def test_policies(self):
        for policy, expected in [(None, COPIES), ("copies", COPIES), ("one", ONE)]:
            with self.subTest(policy):
                shutil.rmtree(self.store, ignore_errors=True)
                args = ["import", "gmail", self.source, "--store", self.store, "--json"]
                if policy:
                    args.append("--labels=" + policy)
                summary = json.loads(ferry(*args, check_rc=0).stdout)
                self.assertEqual(summary["imported"], sum(len(v) for v in expected.values()))
                self.assertEqual(self.stored(), expected)

    def test_copies_are_no_duplicates_of_each_other(self):
        args = ["import", "gmail", self.source, "--store", self.store, "--json", "--remove-duplicates"]
        first = json.loads(ferry(*args, check_rc=0).stdout)
        self.assertEqual((first["imported"], first["duplicates"]), (sum(len(v) for v in COPIES.values()), 0))
        # Every copy is in its folder already the second time.
        second = json.loads(ferry(*args, check_rc=0).stdout)
        self.assertEqual((second["imported"], second["duplicates"]), (0, first["imported"]))

    def test_report_has_a_record_for_each_copy(self):
        report = os.path.join(self.tmp, "report.jsonl")
        ferry("import", "gmail", self.source, "--store", self.store, "--report", report, check_rc=0)
        with open(report, encoding="utf-8") as f:
            records = [json.loads(line) for line in f if '"record":"message"' in line]
        folders_of = {}
        for r in records:
            self.assertEqual(r["outcome"], "imported")
            folders_of.setdefault(r["offset"], []).append(r["folder"][len("GMAIL-All mail/"):])
        self.assertEqual(len(folders_of), len(MESSAGES))
        starred = [f for f in folders_of.values() if "Work" in f]
        self.assertIn(["INBOX", "Work", "Travel, 2020"], starred)
        self.assertEqual(sum(len(v) for v in folders_of.values()), sum(len(v) for v in COPIES.values()))

    def test_option_errors(self):
        for args in (["--labels=all"], ["--labels"]):
            proc = ferry("import", "gmail", self.source, "--store", self.store, *args)
            self.assertEqual(proc.returncode, 2, proc.stderr)
        proc = ferry("import", "mbox", self.source, "--store", self.store, "--labels=one")
        self.assertEqual(proc.returncode, 2)
        self.assertIn(b"has no option --labels", proc.stderr)


if __name__ == "__main__":
    unittest.main()
