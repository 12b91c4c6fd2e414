#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""What the user had, kept: the date each message was received (as its file's time in
the store) and every state its source records, end to end through `ferry`, read back
with Python's mailbox module and os.stat; and against Dovecot, which writes sources
for the import and serves the store it made over IMAP."""
import email.parser
import imaplib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

# Separator lines carry the writer's local time: the import, and the Dovecot that
# writes them, run in UTC.
os.environ["TZ"] = "UTC"
time.tzset()

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import ferry, folders  # noqa: E402
import dovecot  # noqa: E402

OE_GENERATOR = os.environ.get("OE_FIXTURE_GEN")


def header(raw, name):
    return email.parser.BytesHeaderParser().parsebytes(raw).get(name)


def stored(maildir):
    """Each message of a store folder by its Message-ID (or Subject): its bytes, its
    maildir letters (the keyword letters left out), its keywords (by the folder's
    keywords file and its flags file) and its file's modification time."""
    keyword_names = {}
    path = os.path.join(maildir, "dovecot-keywords")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                number, name = line.split(None, 1)
                keyword_names[chr(ord("a") + int(number))] = name.strip()
    flags_file = {}
    path = os.path.join(maildir, ".ferry-flags")
    if os.path.exists(path):
        with open(path, "rb") as f:
            for line in f.read().decode().splitlines():
                unique, *names = line.split(" ")
                flags_file[unique] = set(names)
    out = {}
    for sub in ("cur", "new"):
        directory = os.path.join(maildir, sub)
        for name in os.listdir(directory):
            with open(os.path.join(directory, name), "rb") as f:
                raw = f.read()
            info = name.split(":2,", 1)[1] if ":2," in name else ""
            letters = "".join(sorted(c for c in info if c.isupper()))
            keywords = {keyword_names.get(c, "$Maildir-" + c) for c in info if c.islower()}
            keywords |= {k for k in flags_file.get(name.split(":", 1)[0], set()) if not k.startswith("$Has")
                         and k not in ("$Signed", "$Encrypted")}
            key = header(raw, "Message-ID") or header(raw, "Subject")
            out[key] = {"raw": raw, "letters": letters, "keywords": keywords,
                        "mtime": int(os.stat(os.path.join(directory, name)).st_mtime)}
    return out


class StatesAndDatesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-states-test.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write(self, name, data, mtime=None):
        path = os.path.join(self.tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if mtime is not None:
            os.utime(path, (mtime, mtime))
        return path

    def test_received_dates_of_an_mbox(self):
        # The separator's date first; one before 1980 falls to the newest Received
        # field, then to Date, then to the mbox file's own time.
        old = b"From someone@example.org Thu Jan  1 00:00:00 1970\n"
        mbox = self.write("dates.mbox",
                          b"From someone@example.org Tue Jan  1 10:00:05 2002\nSubject: separator\n"
                          b"Date: Mon, 1 Mar 2004 08:00:00 +0000\n\none\n"
                          + old + b"Subject: date only\nDate: Mon, 1 Mar 2004 08:00:00 +0000\n\ntwo\n"
                          + old + b"Subject: received only\n"
                          b"Received: from a by b; Tue, 2 Mar 2004 10:00:00 +0100\n"
                          b"Received: from c by a; Tue, 2 Mar 2004 09:00:00 +0100\n\nthree\n"
                          + old + b"Subject: garbage\nReceived: from a; yesterday\nDate: 1 Jan 1975 00:00:00 +0000\n"
                          b"\nfour\n",
                          mtime=1300000000)
        ferry("import", "mbox", mbox, "--store", self.store, check_rc=0)
        got = {subject: m["mtime"] for subject, m in stored(folders(self.store)["MBOX-dates"]).items()}
        self.assertEqual(got, {"separator": 1009879205, "date only": 1078128000, "received only": 1078218000,
                               "garbage": 1300000000})

    def test_thunderbird_states_and_keywords(self):
        profile = os.path.join(self.tmp, "profile")
        rows = [("0000", "", "", set()), ("0001", "", "S", set()), ("0002", "", "R", set()),
                ("0004", "", "F", set()), ("0008", "", "T", set()), ("1000", "", "P", {"$Forwarded"}),
                ("1003", "$label1 work      ", "PRS", {"$Forwarded", "$label1", "work"}),
                ("8000", "", "", set())]
        box = b""
        for i, (status, keys, _, _) in enumerate(rows):
            box += (b"From - Mon Jan  1 00:00:0%d 2024\nX-Mozilla-Status: %s\nX-Mozilla-Status2: 00000000\n"
                    b"X-Mozilla-Keys: %s\nMessage-ID: <%d@tb>\nSubject: %d\n\nbody\n"
                    % (i, status.encode(), keys.encode(), i, i))
        self.write("profile/Mail/Local Folders/Inbox", box)
        ferry("import", "thunderbird", profile, "--store", self.store, check_rc=0)
        got = stored(folders(self.store)["Thunderbird-Import/Inbox"])
        for i, (status, _, letters, keywords) in enumerate(rows):
            m = got["<%d@tb>" % i]
            self.assertEqual((m["letters"], m["keywords"]), (letters, keywords), status)
            self.assertEqual(m["mtime"], 1704067200 + i)

    def test_mbox_status_headers(self):
        mbox = self.write("status.mbox", b"".join(
            b"From a@example.org Mon Jan  1 00:00:00 2024\nMessage-ID: <%d@s>\n%s\nbody\n" % (i, h)
            for i, h in enumerate([b"Status: RO\n", b"Status: O\n", b"Status: RO\nX-Status: AFT\n",
                                   b"X-Status: D\n", b"X-Keywords: $Forwarded $Junk NonJunk\n",
                                   b"Status: R\nX-Keywords: urgent,later\n"])))
        ferry("import", "mbox", mbox, "--store", self.store, check_rc=0)
        got = stored(folders(self.store)["MBOX-status"])
        want = [("S", set()), ("", set()), ("DFRS", set()), ("T", set()), ("P", {"$Forwarded", "$Junk", "NonJunk"}),
                ("S", {"urgent", "later"})]
        self.assertEqual([(got["<%d@s>" % i]["letters"], got["<%d@s>" % i]["keywords"]) for i in range(len(want))],
                         want)

    def test_outlook_express_records(self):
        self.assertTrue(OE_GENERATOR, "OE_FIXTURE_GEN names no fixture generator: run the test through ctest")
        source = os.path.join(self.tmp, "oe")
        os.makedirs(source)
        manifest = os.path.join(self.tmp, "manifest")
        subprocess.run([OE_GENERATOR, "states", os.path.join(source, "States.dbx"), manifest], check=True)
        proc = ferry("import", "oe", source, "--store", self.store, "--json", check_rc=0)
        self.assertEqual(json.loads(proc.stdout)["imported"], 4)
        got = {m["raw"]: (m["letters"], m["keywords"], m["mtime"])
               for m in stored(folders(self.store)["OE-Import/States"]).values()}
        want = {}
        with open(manifest) as f:
            for line in f:
                letters, mtime, hexbytes = line.rstrip("\n").split("\t")
                # The keyword letter "a" stands for "$Forwarded".
                want[bytes.fromhex(hexbytes)] = ("".join(c for c in letters if c.isupper()),
                                                 {"$Forwarded"} if "a" in letters else set(), int(mtime))
        self.assertEqual(got, want)

    def test_folder_placeholder_is_skipped(self):
        mbox = self.write("placeholder.mbox",
                          b"From MAILER_DAEMON  Thu Dec 31 15:40:38 2020\nDate: Thu, 31 Dec 2020 15:40:38 +0000\n"
                          b"Subject: DON'T DELETE THIS MESSAGE -- FOLDER INTERNAL DATA\nMessage-ID: <1@vm>\n"
                          b"X-IMAP: 1798731638 0000000003 $Forwarded\nStatus: RO\n\nThis text is part of the internal "
                          b"format of your mail folder, and is not\na real message.\n\n"
                          b"From a@vm  Sun Sep 09 01:46:40 2001\nMessage-ID: <2@vm>\nX-UID: 1\nStatus: R\n\nbody\n")
        proc = ferry("import", "mbox", mbox, "--store", self.store, "--json", check_rc=0)
        summary = json.loads(proc.stdout)
        self.assertEqual(summary["imported"], 1)
        self.assertEqual(list(stored(folders(self.store)["MBOX-placeholder"])), ["<2@vm>"])


class DovecotTest(unittest.TestCase):
    """Sources written by a Dovecot the test starts: a Maildir++ tree whose flags and
    keywords `doveadm flags add` set, and the mbox files `doveadm backup` makes of it
    (the folder placeholder included). Each import must hold what `doveadm fetch`
    reports; and a Dovecot serving the store must show it over IMAP."""

    MESSAGES = [
        # received, flags and keywords to add, folder
        (1000000000, "\\Seen $Forwarded", "INBOX"),
        (1100000000, "\\Answered \\Flagged $Junk project-x", "INBOX"),
        (1200000000, "\\Draft \\Deleted", "INBOX"),
        (1250000000, "", "INBOX"),
        (1300000000, "\\Seen work", "Work"),
    ]
    NAMESPACE = "namespace inbox {\n  inbox = yes\n  separator = /\n}\n"

    @classmethod
    def setUpClass(cls):
        if not dovecot.available():
            raise AssertionError("Dovecot is not installed: tools/install-deps.sh installs it")
        cls.tmp = tempfile.mkdtemp(prefix="ferry-dovecot-test.")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)  # also when the set-up fails
        os.chmod(cls.tmp, 0o755)
        cls.maildir = os.path.join(cls.tmp, "Maildir")
        for sub in ("cur", "new", "tmp", ".Work/cur", ".Work/new", ".Work/tmp"):
            os.makedirs(os.path.join(cls.maildir, sub))
        for i, (received, _, folder) in enumerate(cls.MESSAGES):
            where = cls.maildir if folder == "INBOX" else os.path.join(cls.maildir, "." + folder)
            path = os.path.join(where, "cur", "%d.M%dP1.source:2," % (received, i))
            with open(path, "wb") as f:
                f.write(b"Message-ID: <%d@dovecot>\nSubject: message %d\nDate: Mon, 1 Mar 2004 08:00:00 +0000\n"
                        b"\nbody %d\n" % (i, i, i))
            os.utime(path, (received, received))
        cls.mboxes = os.path.join(cls.tmp, "mbox")
        os.makedirs(cls.mboxes)
        with dovecot.Dovecot(mail_location="maildir:%s" % cls.maildir, settings=cls.NAMESPACE) as server:
            server.give(cls.tmp)
            for i, (_, flags, folder) in enumerate(cls.MESSAGES):
                if flags:
                    server.doveadm("flags add", flags, "mailbox", folder, "header", "Message-ID", "<%d@dovecot>" % i)
            cls.expected = cls.fetch(server)
            server.doveadm("backup", "mbox:%s:INBOX=%s/inbox" % (cls.mboxes, cls.mboxes))

    @staticmethod
    def fetch(server):
        """Message-ID to (sorted flags and keywords, received time), as doveadm reports them."""
        out = {}
        for folder in ("INBOX", "Work"):
            rows = json.loads(server.doveadm("fetch", "flags date.received.unixtime hdr.message-id", "mailbox",
                                             folder, "all", formatter="json"))
            for row in rows:
                flags = sorted(f for f in row["flags"].split() if f != "\\Recent")
                out[row["hdr.message-id"].strip()] = (flags, int(row["date.received.unixtime"]))
        return out

    @staticmethod
    def as_imap(message):
        """A stored message's state as IMAP flags and keywords."""
        letters = {"S": "\\Seen", "R": "\\Answered", "F": "\\Flagged", "T": "\\Deleted", "D": "\\Draft",
                   "P": "$Forwarded"}
        return sorted({letters[c] for c in message["letters"]} | message["keywords"])

    def setUp(self):
        self.store = tempfile.mkdtemp(prefix="ferry-dovecot-store.", dir=self.tmp)

    def check_store(self, folder_of):
        found = folders(self.store)
        got = {}
        for folder in set(folder_of.values()):
            got.update({k: (self.as_imap(m), m["mtime"]) for k, m in stored(found[folder]).items()})
        self.assertEqual(got, self.expected)

    def test_maildir_tree(self):
        ferry("import", "maildir", self.maildir, "--store", self.store, check_rc=0)
        self.check_store({"INBOX": "Skiff-Import", "Work": "Skiff-Import/Work"})

    def test_mbox_files(self):
        proc = ferry("import", "mbox", os.path.join(self.mboxes, "inbox"), os.path.join(self.mboxes, "Work"),
                     "--store", self.store, "--json", check_rc=0)
        summary = json.loads(proc.stdout)
        # Each file's folder placeholder is no message.
        self.assertEqual(summary["imported"], len(self.MESSAGES))
        self.check_store({"INBOX": "MBOX-inbox", "Work": "MBOX-Work"})

    def test_store_served_over_imap(self):
        ferry("import", "mbox", os.path.join(self.mboxes, "inbox"), os.path.join(self.mboxes, "Work"),
              "--store", self.store, check_rc=0)
        # The store's top-level folders are maildirs of the root, as Dovecot's "fs"
        # layout has them; the root is the inbox.
        location = "maildir:%s:LAYOUT=fs:INBOX=%s" % (self.store, self.store)
        with dovecot.Dovecot(mail_location=location, settings=self.NAMESPACE, tls=True) as server:
            server.give(self.store)
            got = {}
            with server.imap(tls=True) as imap:
                for folder in ("MBOX-inbox", "MBOX-Work"):
                    status, _ = imap.select('"%s"' % folder, readonly=True)
                    self.assertEqual(status, "OK", folder)
                    status, data = imap.fetch("1:*", "(FLAGS INTERNALDATE BODY.PEEK[HEADER])")
                    self.assertEqual(status, "OK")
                    for item in data:
                        if not isinstance(item, tuple):
                            continue
                        meta, headers = item
                        self.assertFalse(headers.startswith(b"From "), headers[:60])
                        flags = re.search(rb"FLAGS \(([^)]*)\)", meta).group(1).decode().split()
                        internal = re.search(rb'INTERNALDATE "([^"]+)"', meta).group(1).decode()
                        when = int(time.mktime(imaplib.Internaldate2tuple(b'INTERNALDATE "%s"' % internal.encode())))
                        got[header(headers, "Message-ID")] = (sorted(f for f in flags if f != "\\Recent"), when)
        self.assertEqual(got, self.expected)


if __name__ == "__main__":
    unittest.main()
