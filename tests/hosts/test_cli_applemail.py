#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""End-to-end runs of the Apple Mail filter through `ferry`: .emlx trees written
here from the description of Apple Mail's store (a line with the message's byte
count, the message, a property list of its state), read back from a real store."""
import email
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import ferry, folders, messages_in  # noqa: E402

PLIST = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
\t<key>date-received</key>
\t<integer>{received}</integer>
\t<key>flags</key>
\t<integer>{flags}</integer>
\t<key>remote-id</key>
\t<string>{remote}</string>
</dict>
</plist>
"""

# Bit of the flags, and the maildir letter of the state it stands for.
FLAG_LETTERS = [(0, "S"), (1, "T"), (2, "R"), (4, "F"), (6, "D"), (8, "P")]

ACCOUNT = "8A6C3E3B-1D5F-4C1E-9C0A-3F0E6B1D2C4A"
MAILBOX_ID = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"


def message(subject, body=b"body\n"):
    return (b"From: a@example.com\nTo: b@example.com\nSubject: " + subject.encode() +
            b"\nMessage-ID: <" + subject.replace(" ", ".").encode() + b"@example.com>\n\n" + body)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def emlx(msg, flags, received=1700000000):
    return b"%d\n" % len(msg) + msg + PLIST.format(received=received, flags=flags, remote=7).encode()


PARTIAL_TEXT = b"Here is the report.\n"
ATTACHMENT = bytes(range(256)) * 40


def partial(subject):
    """A message whose second part Apple Mail left out, keeping its fields."""
    return (b"From: a@example.com\nSubject: " + subject.encode() + b"\nMIME-Version: 1.0\n"
            b"Content-Type: multipart/mixed; boundary=\"b1\"\n\n"
            b"--b1\nContent-Type: text/plain\n\n" + PARTIAL_TEXT +
            b"--b1\nContent-Type: application/pdf; name=report.pdf\n"
            b"Content-Disposition: attachment; filename=report.pdf\n"
            b"Content-Transfer-Encoding: base64\nX-Apple-Content-Length: 10240\n\n\n"
            b"--b1--\n")


class AppleMailTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-applemail-test.")
        self.store = os.path.join(self.tmp, "store")
        self.home = os.path.join(self.tmp, "home")
        mail = os.path.join(self.home, "Library", "Mail")
        self.expected = {}  # folder -> [(bytes, letters)]
        # An older version's folder that the newest replaced: left alone.
        write(os.path.join(mail, "V2", "Mailboxes", "Old.mbox", "Messages", "1.emlx"), emlx(message("old"), 1))
        v10 = os.path.join(mail, "V10")
        write(os.path.join(v10, "MailData", "Envelope Index"), b"not a mailbox")
        inbox = os.path.join(v10, ACCOUNT, "INBOX.mbox", MAILBOX_ID, "Data")
        # One message for each flag, and one with all of them; the order is by number.
        for n, (bit, letter) in enumerate(FLAG_LETTERS, start=1):
            self.add(os.path.join(inbox, "Messages", "%d.emlx" % n), "AppleMail-Import/" + ACCOUNT + "/INBOX",
                     message("flag %d" % bit), 1 << bit, letter)
        every = sum(1 << bit for bit, _ in FLAG_LETTERS)
        self.add(os.path.join(inbox, "1", "2", "Messages", "1200.emlx"), "AppleMail-Import/" + ACCOUNT + "/INBOX",
                 message("every flag"), every, "".join(sorted(ltr for _, ltr in FLAG_LETTERS)))
        projects = os.path.join(v10, "Mailboxes", "Projects.mbox")
        self.add(os.path.join(projects, "Messages", "3.emlx"), "AppleMail-Import/Mailboxes/Projects",
                 message("plain"), 0, "")
        self.add(os.path.join(projects, "Child.mbox", MAILBOX_ID, "Data", "Messages", "4.emlx"),
                 "AppleMail-Import/Mailboxes/Projects/Child", message("nested"), 1, "S")
        data = os.path.join(projects, MAILBOX_ID, "Data")
        write(os.path.join(data, "Messages", "7.partial.emlx"), emlx(partial("reunited"), 1))
        write(os.path.join(data, "Attachments", "7", "2", "report.pdf"), ATTACHMENT)
        self.missing = partial("missing")
        write(os.path.join(data, "Messages", "8.partial.emlx"), emlx(self.missing, 1))
        self.mail = mail

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def add(self, path, folder, msg, flags, letters):
        write(path, emlx(msg, flags))
        self.expected.setdefault(folder, []).append((msg, letters))

    def test_tree(self):
        proc = ferry("import", "applemail", self.home, "--store", self.store, "--json")
        self.assertEqual(proc.returncode, 1, proc.stderr)  # the missing attachment is named
        summary = json.loads(proc.stdout)
        self.assertEqual(summary["failed"], 0)
        self.assertEqual(len(summary["errors"]), 1, summary["errors"])
        self.assertIn("8.partial.emlx", summary["errors"][0]["text"])
        self.assertIn("part 2", summary["errors"][0]["text"])
        found = folders(self.store)
        self.assertNotIn("AppleMail-Import/Mailboxes/Old", found)
        for folder, wanted in self.expected.items():
            # The upper-case letters are the states; lower-case ones spell keywords.
            got = [(raw, "".join(sorted(f for f in flags if f.isupper()))) for raw, flags in messages_in(found[folder])]
            if folder.endswith("/Projects"):
                partials = [g for g in got if b"report.pdf" in g[0]]
                got = [g for g in got if b"report.pdf" not in g[0]]
                self.check_partials(partials)
            self.assertEqual(sorted(got), sorted(wanted), folder)
        self.assertEqual(summary["imported"], sum(len(v) for v in self.expected.values()) + 2)
        # Each message is dated by the date received its property list gives.
        for folder, path in found.items():
            for name in os.listdir(os.path.join(path, "cur")):
                self.assertEqual(os.stat(os.path.join(path, "cur", name)).st_mtime, 1700000000, (folder, name))

    def check_partials(self, partials):
        self.assertEqual(len(partials), 2)
        by_subject = {email.message_from_bytes(raw)["Subject"]: (raw, flags) for raw, flags in partials}
        raw, flags = by_subject["reunited"]
        self.assertEqual(flags, "S")
        parts = [p for p in email.message_from_bytes(raw).walk() if not p.is_multipart()]
        # The line end before a boundary belongs to the boundary.
        self.assertEqual(parts[0].get_payload(decode=True), PARTIAL_TEXT.rstrip(b"\n"))
        self.assertEqual(parts[1].get_filename(), "report.pdf")
        self.assertEqual(parts[1].get_payload(decode=True), ATTACHMENT)
        # Without its file the message is stored as Apple Mail kept it.
        self.assertEqual(by_subject["missing"][0], self.missing)

    def test_where_the_store_is_found(self):
        # The mail folder, a version's folder, an account and one mailbox each lead to
        # the same messages of what they hold.
        for chosen, folder in [(self.mail, "AppleMail-Import/Mailboxes/Projects/Child"),
                               (os.path.join(self.mail, "V10"), "AppleMail-Import/Mailboxes/Projects/Child"),
                               (os.path.join(self.mail, "V10", "Mailboxes"), "AppleMail-Import/Mailboxes/Projects/Child"),
                               (os.path.join(self.mail, "V10", "Mailboxes", "Projects.mbox", "Child.mbox"),
                                "AppleMail-Import/Child")]:
            with self.subTest(chosen):
                shutil.rmtree(self.store, ignore_errors=True)
                ferry("import", "applemail", chosen, "--store", self.store, "--json")
                found = folders(self.store)
                self.assertIn(folder, found)
                self.assertEqual([raw for raw, _ in messages_in(found[folder])], [message("nested")])

    def test_nothing_found_is_named(self):
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(os.path.join(empty, "Library", "Mail", "V10"))
        proc = ferry("import", "applemail", empty, "--store", self.store, "--json", check_rc=1)
        summary = json.loads(proc.stdout)
        self.assertEqual(summary["imported"], 0)
        self.assertTrue(any("No Apple Mail mailboxes" in e["text"] for e in summary["errors"]), summary["errors"])

    def test_damaged_files_are_named(self):
        box = os.path.join(self.tmp, "bad", "Bad.mbox", "Messages")
        write(os.path.join(box, "1.emlx"), b"not a count\n" + message("x"))
        write(os.path.join(box, "2.emlx"), b"99999\n" + message("cut"))
        write(os.path.join(box, "3.emlx"), emlx(message("good"), 1)[:-40])  # the list cut short
        proc = ferry("import", "applemail", os.path.join(self.tmp, "bad"), "--store", self.store, "--json",
                     check_rc=1)
        summary = json.loads(proc.stdout)
        self.assertEqual((summary["imported"], summary["failed"]), (1, 2))
        got = messages_in(folders(self.store)["AppleMail-Import/bad/Bad"])
        self.assertEqual([raw for raw, _ in got], [message("good")])

    def test_detection(self):
        proc = ferry("detect", "--json", env={"HOME": self.home}, check_rc=0)
        programs = {p["filter"]: p for p in json.loads(proc.stdout)["programs"]}
        self.assertIn("applemail", programs)
        self.assertEqual(os.path.normpath(programs["applemail"]["folder"]), self.mail)


if __name__ == "__main__":
    unittest.main()
