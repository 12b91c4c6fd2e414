#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""End-to-end imports of mail that Dovecot wrote (tests/data/dovecot): its mbox files,
whose body lines beginning "From " only Content-Length tells apart from separators,
and its maildir in the servers' own layout. What lands in the store is read back with
Python's mailbox module and compared with what `doveadm fetch` reported."""
import email.parser
import mailbox
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import SOURCE_DIR, ferry, folders  # noqa: E402

DATA = os.path.join(SOURCE_DIR, "tests", "data", "dovecot")
HEADERS = email.parser.BytesHeaderParser()


def reported():
    """Mailbox -> the Message-IDs doveadm fetch reported in it."""
    out, mailbox_name = {}, None
    with open(os.path.join(DATA, "fetch.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(": ")
            if key == "mailbox":
                mailbox_name = value
            elif key == "hdr.message-id":
                out.setdefault(mailbox_name, set()).add(value)
    return out


def dovecot_messages():
    """Message-ID -> the message as Dovecot keeps it in its maildir."""
    out = {}
    for root, _, files in os.walk(os.path.join(DATA, "maildir")):
        if os.path.basename(root) in ("cur", "new"):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    data = f.read()
                out[HEADERS.parsebytes(data)["Message-ID"]] = data
    return out


def body(message):
    return message[message.index(b"\n\n") + 2:]


class DovecotTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-cli-dovecot.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def stored(self):
        """Folder path -> Message-ID -> message bytes, for the folders with messages."""
        out = {}
        for folder, path in folders(self.store).items():
            box = mailbox.Maildir(path, factory=None, create=False)
            for key in box.keys():
                data = box.get_bytes(key)
                self.assertFalse(data.startswith(b"From "), folder)
                out.setdefault(folder, {})[HEADERS.parsebytes(data)["Message-ID"]] = data
        return out

    def test_mbox_files(self):
        names = {"INBOX": "MBOX-INBOX", "Sent": "MBOX-Sent", "Lists/dev": "MBOX-dev"}
        ferry("import", "mbox", *(os.path.join(DATA, "mbox", name) for name in names), "--store", self.store,
              "--json", check_rc=0)
        got = self.stored()
        originals = dovecot_messages()
        for mailbox_name, ids in reported().items():
            messages = got[names[mailbox_name]]
            # Dovecot's placeholder message, with its X-IMAP header, is in no maildir.
            placeholders = {i for i, m in messages.items() if HEADERS.parsebytes(m)["X-IMAP"] is not None}
            self.assertEqual(set(messages) - placeholders, ids, mailbox_name)
            for message_id in ids:
                self.assertEqual(body(messages[message_id]), body(originals[message_id]), message_id)

    def test_maildir_tree(self):
        ferry("import", "maildir", os.path.join(DATA, "maildir"), "--store", self.store, "--json", check_rc=0)
        got = self.stored()
        originals = dovecot_messages()
        names = {"INBOX": "Skiff-Import", "Sent": "Skiff-Import/Sent", "Lists/dev": "Skiff-Import/Lists/dev"}
        self.assertEqual(set(got), set(names.values()))
        for mailbox_name, ids in reported().items():
            messages = got[names[mailbox_name]]
            self.assertEqual(set(messages), ids, mailbox_name)
            for message_id in ids:
                self.assertEqual(messages[message_id], originals[message_id], message_id)


if __name__ == "__main__":
    unittest.main()
