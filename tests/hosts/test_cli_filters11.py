#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""End-to-end runs of `ferry import` for the list-archive, plain-text, Lotus Notes,
OS X Mail, Opera and Evolution filters: sources made here, a real maildir store out,
read back with Python's mailbox module."""
import gzip
import json
import mailbox
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import ferry, folders, is_separator, split_mbox  # noqa: E402

CORPORA = os.path.join(os.environ.get("FERRY_CORPORA_DIR", ""), "mbox")


def run_json(*args, check_rc=0):
    return json.loads(ferry(*args, "--json", check_rc=check_rc).stdout)


def stored(store):
    """Folder path -> sorted message bytes, as Python's mailbox module finds them, for
    the folders that hold messages (not the parents made on the way)."""
    out = {}
    for folder, path in folders(store).items():
        box = mailbox.Maildir(path, factory=None, create=False)
        messages = sorted(box.get_bytes(key) for key in box.keys())
        if messages:
            out[folder] = messages
    return out


def read(path):
    with open(path, "rb") as f:
        return f.read()


class FiltersTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-cli-filters.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def corpus(self):
        if not os.path.isdir(CORPORA):
            self.fail("sample mailboxes missing at " + CORPORA)
        files = {}
        for name in sorted(os.listdir(CORPORA)):
            with open(os.path.join(CORPORA, name), "rb") as f:
                files[name] = f.read()
        return files

    def write(self, relative, data):
        path = os.path.join(self.tmp, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_mailman_archives_match_the_mbox_import(self):
        archives, plain, want = [], [], {}
        for name, data in self.corpus().items():
            archived = data.replace(b"@", b" at ")
            base = name.replace(".", "_") + ".txt"
            plain.append(self.write(os.path.join("plain", base), archived))
            archives.append(self.write(os.path.join("gz", base + ".gz"), gzip.compress(archived)))
            # Each message's first line has its addresses restored, except the first
            # message's when the file opens with a separator (that line is dropped).
            messages = split_mbox(archived)
            first, second = (archived.split(b"\n", 2) + [b"", b""])[:2]
            opens = is_separator(first.removeprefix(b"\xef\xbb\xbf") + b"\n", second)
            for i, message in enumerate(messages):
                if i > 0 or not opens:
                    end = message.find(b"\n") + 1 or len(message)
                    end = min(end, 4095)
                    messages[i] = message[:end].replace(b" at ", b"@") + message[end:]
            want["MAILMAN-" + base] = sorted(messages)
        summary = run_json("import", "mailman", *archives, "--store", self.store)
        self.assertEqual(summary["failed"], 0)
        self.assertEqual(summary["errors"], [])
        self.assertEqual(stored(self.store), want)
        # The mbox filter cuts the uncompressed files into the same messages.
        reference = os.path.join(self.tmp, "reference")
        run_json("import", "mbox", *plain, "--store", reference)
        self.assertEqual(sum(len(v) for v in stored(reference).values()), summary["imported"])

    def test_damaged_archive_is_reported_and_the_rest_imported(self):
        good = self.write("good.txt.gz", gzip.compress(b"From a\nSubject: good\n\nbody\n"))
        whole = gzip.compress(b"".join(b"From a\nSubject: %d\n\nbody\n" % i for i in range(5000)))
        cut = self.write("cut.txt.gz", whole[: len(whole) // 2])
        notgz = self.write("not.txt.gz", b"From a\nSubject: plain\n\n")
        before = read(cut)
        summary = run_json("import", "mailman", cut, notgz, good, "--store", self.store, check_rc=None)
        self.assertTrue(any(cut in e["text"] and "past byte" in e["text"] for e in summary["errors"]), summary["errors"])
        self.assertTrue(any(notgz in e["text"] for e in summary["errors"]), summary["errors"])
        got = stored(self.store)
        self.assertEqual(len(got["MAILMAN-good.txt"]), 1)
        self.assertTrue(0 < len(got["MAILMAN-cut.txt"]) < 5000)
        self.assertNotIn("MAILMAN-not.txt", got)
        self.assertEqual(read(cut), before)

    def test_plain_folder_with_an_outlook_item(self):
        """A .msg file that Outlook saved in its own binary format is read as the msg
        filter reads it, into the same folder as the text message beside it; a
        compound file that is no Outlook item is named and fails the run."""
        source = os.path.dirname(self.write(os.path.join("Saved", "text.eml"), b"Subject: text\n\nbody\n"))
        shutil.copy(os.path.join(os.path.dirname(CORPORA), "msg", "strangeDate.msg"), os.path.join(source, "item.msg"))
        summary = run_json("import", "plain", source, "--store", self.store, check_rc=0)
        self.assertEqual((summary["imported"], summary["failed"], summary["failed_sources"]), (2, 0, 0))
        self.assertEqual(summary["errors"], [])
        got = stored(self.store)["PLAIN-Saved"]
        self.assertIn(b"Subject: text\n\nbody\n", got)
        item = [m for m in got if m != b"Subject: text\n\nbody\n"]
        self.assertEqual(len(item), 1)
        self.assertIn(b"Subject: MSG Test File\n", item[0])
        self.assertFalse(item[0].startswith(b"\xd0\xcf\x11\xe0"))

        self.write(os.path.join("Saved", "letter.txt"), b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 504)
        shutil.rmtree(self.store)
        summary = run_json("import", "plain", source, "--store", self.store, check_rc=1)
        self.assertEqual((summary["imported"], summary["failed_sources"]), (2, 1))
        self.assertEqual([(e["kind"], e["text"]) for e in summary["errors"]],
                         [("source", os.path.join(source, "letter.txt") + " is an Office compound file, not a text message")])

    def test_plain_message_files_come_back_byte_for_byte(self):
        expected = []
        for name, data in self.corpus().items():
            for i, message in enumerate(split_mbox(data)):
                self.write(os.path.join("Saved", f"{name}.{i}.eml"), message)
                expected.append(message)
        # A name that is not UTF-8 is imported all the same.
        os.makedirs(os.path.join(self.tmp, "Saved"), exist_ok=True)
        with open(os.path.join(os.fsencode(self.tmp), b"Saved", b"caf\xe9.txt"), "wb") as f:
            f.write(b"Subject: latin-1 name\n\nbody\n")
        expected.append(b"Subject: latin-1 name\n\nbody\n")
        summary = run_json("import", "plain", os.path.join(self.tmp, "Saved"), "--store", self.store)
        self.assertEqual(summary["imported"], len(expected))
        self.assertEqual(stored(self.store), {"PLAIN-Saved": sorted(expected)})

    def test_lotus_notes_export(self):
        messages = [b"Subject: %d\r\nFrom: x\r\n\r\nbody %d\r\n" % (i, i) for i in range(50)]
        export = self.write("mail.nsf.txt", b"\f".join(messages) + b"\f")
        summary = run_json("import", "lnotes", export, "--store", self.store)
        self.assertEqual(summary["imported"], 50)
        self.assertEqual(stored(self.store),
                         {"LNotes-Import/mail.nsf": sorted(m.replace(b"\r\n", b"\n") for m in messages)})

    def test_mail_app_tree(self):
        data = b"".join(b"From a@b Mon Jan  1 00:00:00 2024\nSubject: %d\n\nbody\n" % i for i in range(3))
        self.write("Mail/INBOX.mbox/mbox", data)
        self.write("Mail/Archive/Old.mbox/mbox", data[: len(data) // 3])
        self.write("Mail/INBOX.mbox/Info.plist", b"<plist/>")
        os.symlink(os.path.join(self.tmp, "Mail"), os.path.join(self.tmp, "Mail", "Archive", "loop"))
        run_json("import", "mailapp", os.path.join(self.tmp, "Mail"), "--store", self.store)
        self.assertEqual(stored(self.store), {"INBOX.mbox": sorted(split_mbox(data)),
                                              "Old.mbox": split_mbox(data[: len(data) // 3])})

    def test_opera_accounts(self):
        data = b"From a\nX-Opera-Status: 1\nSubject: 1\n\nbody\nFrom b\nSubject: 2\nX-Opera-Location: x\n\n"
        self.write("opera/account1/2020/inbox.mbs", data)
        self.write("opera/account2/sent.MBS", data)
        run_json("import", "opera", os.path.join(self.tmp, "opera"), "--store", self.store)
        want = sorted([b"Subject: 1\n\nbody\n", b"Subject: 2\n"])
        self.assertEqual(stored(self.store), {"OPERA-account1": want, "OPERA-account2": want})

    def test_evolution_trees(self):
        data = b"From a\nSubject: 1\n\n1\nFrom b\nSubject: 2\n\n2\n"
        self.write("e1/Inbox/mbox", data)
        self.write("e1/Inbox/subfolders/Work/mbox", data)
        self.write("e2/Inbox", data)
        self.write("e2/Inbox.ev-summary", b"not mail")
        self.write("e2/Inbox.sbd/Work.old", data)
        want = split_mbox(data)
        run_json("import", "evolution1", os.path.join(self.tmp, "e1"), "--store", self.store)
        self.assertEqual(stored(self.store), {"Evolution-Import/Inbox": want, "Evolution-Import/Inbox/Work": want})
        second = os.path.join(self.tmp, "store2")
        run_json("import", "evolution2", os.path.join(self.tmp, "e2"), "--store", second)
        self.assertEqual(stored(second), {"Evolution-Import/Inbox": want, "Evolution-Import/Inbox/Work": want})


if __name__ == "__main__":
    unittest.main()
