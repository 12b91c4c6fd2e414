#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""End-to-end tests of `ferry import|folders|migrate --imap`: real sources into a real
IMAP server started by the test on a loopback port (Dovecot here, Cyrus in
test_cli_imap_cyrus.py), read back with Python's imaplib: bytes, flags, keywords,
INTERNALDATE, folder names; and each fault of a network made real."""
import atexit
import contextlib
import email.parser
import gzip
import hashlib
import imaplib
import io
import json
import mailbox
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
import dovecot  # noqa: E402
import test_cli  # noqa: E402
import test_cli_applemail  # noqa: E402
import test_cli_gmail  # noqa: E402
import test_cli_maildir  # noqa: E402
from test_cli import split_mbox  # noqa: E402

FERRY = os.environ.get("FERRY", "ferry")
CORPORA = os.path.join(os.environ.get("FERRY_CORPORA_DIR", ""), "mbox")
SOURCE_DIR = os.environ.get("FERRY_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
# Said of no other thing in these tests, so that finding it anywhere means it leaked.
PASSWORD = "Pw-7vQ!x9#Rk2m"

# The journals of imports into a server are kept on this machine, in the user's data
# folder: one of the tests' own, never the user's.
STATE_HOME = tempfile.mkdtemp(prefix="ferry-imap-state-")
os.environ["XDG_DATA_HOME"] = STATE_HOME
atexit.register(shutil.rmtree, STATE_HOME, True)

LETTER_FLAGS = {"D": "\\Draft", "F": "\\Flagged", "P": "$Forwarded", "R": "\\Answered", "S": "\\Seen",
                "T": "\\Deleted"}


def ferry(*args, env=None, rc=0):
    """Runs ferry; its exit status must be `rc` unless that is None."""
    return test_cli.ferry(*args, env=env, check_rc=rc)


def normalized(raw):
    """A message as the server gives it back (CR LF line ends) in the line ends of the source."""
    return raw.replace(b"\r\n", b"\n")


def quote_mailbox(name):
    """An IMAP quoted string of a modified UTF-7 mailbox name."""
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def mutf7(text):
    """Modified UTF-7 (RFC 3501) of a folder name, as a test writes it by hand."""
    import base64
    out, run = [], []

    def flush():
        if run:
            data = "".join(run).encode("utf-16-be")
            out.append("&" + base64.b64encode(data).decode().rstrip("=").replace("/", ",") + "-")
            run.clear()

    for c in text:
        if 0x20 <= ord(c) <= 0x7e:
            flush()
            out.append("&-" if c == "&" else c)
        else:
            run.append(c)
    flush()
    return "".join(out)


def read_folder(imap, mailbox):
    """(bytes, flags, internaldate) of every message of `mailbox`, in UID order."""
    typ, data = imap.select(quote_mailbox(mailbox), readonly=True)
    if typ != "OK":
        raise AssertionError(f"SELECT {mailbox}: {data}")
    if int(data[0]) == 0:
        return []
    typ, data = imap.uid("FETCH", "1:*", "(FLAGS INTERNALDATE BODY.PEEK[])")
    out = []
    for item in data:
        if not isinstance(item, tuple):
            continue
        meta = item[0].decode()
        flags = set(re.search(r"FLAGS \(([^)]*)\)", meta).group(1).split())
        flags.discard("\\Recent")
        date = imaplib.Internaldate2tuple(item[0])
        out.append((item[1], flags, time.mktime(date)))
    return out


def mailboxes(imap):
    """Every mailbox name the server lists, decoded from modified UTF-7."""
    typ, data = imap.list()
    names = []
    for line in data:
        m = re.match(rb'\((?P<attrs>[^)]*)\) (?P<sep>"[^"]*"|NIL) (?P<name>.*)$', line)
        name = m.group("name").decode()
        if name.startswith('"'):
            name = name[1:-1].replace('\\"', '"').replace("\\\\", "\\")
        names.append(name)
    return names


def texts(lines):
    """The texts of a summary's error lines (objects) or alerts."""
    return [line["text"] if isinstance(line, dict) else line for line in lines]


def message_ids(messages):
    parser = email.parser.BytesHeaderParser()
    return sorted(str(parser.parsebytes(raw).get("Message-ID", "")).strip() for raw, *_ in messages)


def is_atom(keyword):
    """Whether a keyword can be an IMAP flag."""
    return keyword != "" and all(0x20 < ord(c) < 0x7f and c not in '(){%*"\\]' for c in keyword)


def every_filter_source(tmp):
    """A small source of each filter's kind, with states where the kind keeps them:
    filter id -> the paths to give `ferry import`."""
    def msg(tag, n, extra=b""):
        return (b"From: a@example.org\nSubject: %s %d\nMessage-ID: <%d.%s@every.example>\n%s\nbody %d of %s\n"
                % (tag.encode(), n, n, tag.encode(), extra, n, tag.encode()))

    def mbox(tag, extras=(b"", b"Status: RO\nX-Status: AF\n", b"Status: O\n")):
        return b"".join(b"From a@example.org Mon Jan  1 00:00:00 2024\n" + msg(tag, n, extra) + b"\n"
                        for n, extra in enumerate(extras, 1))

    def write(relative, data):
        path = os.path.join(tmp, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def generated(generator, *args):
        subprocess.run([os.environ[generator], *args], check=True, capture_output=True)

    sources = {"mbox": [write("mbox/old.mbox", mbox("mbox"))]}
    for mozilla in ("thunderbird", "icedove", "seamonkey"):
        write(f"{mozilla}/Inbox", mbox(mozilla, (b"X-Mozilla-Status: 0001\n", b"X-Mozilla-Status: 0003\n")))
        write(f"{mozilla}/Lists.sbd/Café", mbox(mozilla + "-sub"))
        sources[mozilla] = [os.path.join(tmp, mozilla)]
    # Its Outlook Express 4 mailbox ends a message with NUL bytes, which a server keeps
    # only when they come as a binary literal.
    os.makedirs(os.path.join(tmp, "oe"))
    generated("OE_FIXTURE_GEN", os.path.join(tmp, "oe"), os.path.join(tmp, "oe.manifest"))
    sources["oe"] = [os.path.join(tmp, "oe")]
    sources["mailman"] = [write("list.txt.gz", gzip.compress(mbox("mailman")))]
    write("plain/Saved/one.eml", msg("plain", 1))
    write("plain/Saved/two.txt", msg("plain", 2))
    sources["plain"] = [os.path.join(tmp, "plain", "Saved")]
    sources["lnotes"] = [write("mail.nsf.txt", b"\f".join(msg("lnotes", n).replace(b"\n", b"\r\n")
                                                         for n in (1, 2)) + b"\f")]
    write("mailapp/INBOX.mbox/mbox", mbox("mailapp"))
    sources["mailapp"] = [os.path.join(tmp, "mailapp")]
    write("opera/account1/inbox.mbs", mbox("opera", (b"X-Opera-Status: 1\n", b"")))
    sources["opera"] = [os.path.join(tmp, "opera")]
    write("e1/Inbox/mbox", mbox("evolution1"))
    write("e1/Inbox/subfolders/Work/mbox", mbox("evolution1-work"))
    sources["evolution1"] = [os.path.join(tmp, "e1")]
    write("e2/Inbox", mbox("evolution2"))
    write("e2/Inbox.sbd/Work", mbox("evolution2-work"))
    sources["evolution2"] = [os.path.join(tmp, "e2")]
    evolution3 = mailbox.Maildir(os.path.join(tmp, "e3"), create=True)
    evolution3.add(test_cli_maildir.make_message("evolution3", "S"))
    evolution3.add_folder("Work.Projects").add(test_cli_maildir.make_message("evolution3-work", "RF"))
    sources["evolution3"] = [os.path.join(tmp, "e3")]
    write("balsa/outbox", mbox("balsa"))
    mailbox.Maildir(os.path.join(tmp, "balsa", "lists"), create=True).add(
        test_cli_maildir.make_message("balsa", "S"))
    sources["balsa"] = [os.path.join(tmp, "balsa")]
    write("skiff/inbox/cur/1.a:2,S", msg("maildir", 1))
    write("skiff/inbox/cur/2.b:2,DF", msg("maildir", 2))
    write("skiff/inbox/.ferry-flags", b"1.a $Label1\n")
    write("skiff/.inbox.directory/work/new/3.c", msg("maildir", 3))
    for d in ("skiff/inbox/new", "skiff/inbox/tmp", "skiff/.inbox.directory/work/cur",
              "skiff/.inbox.directory/work/tmp"):
        os.makedirs(os.path.join(tmp, d), exist_ok=True)
    sources["maildir"] = [os.path.join(tmp, "skiff")]
    zipped = io.BytesIO()
    with zipfile.ZipFile(zipped, "w") as z:
        z.writestr("inbox/cur/1:2,S", msg("archive", 1))
        z.writestr("inbox/cur/2:2,RS", msg("archive", 2))
    sources["archive"] = [write("mail.zip", zipped.getvalue())]
    for kind in ("sylpheed", "claws", "thebat", "pmail"):
        generated("MAIL_FIXTURE_GEN", "tree", kind, os.path.join(tmp, kind), os.path.join(tmp, kind + ".manifest"))
        sources[kind] = [os.path.join(tmp, kind)]
    corpora = os.path.dirname(CORPORA)
    sources["pst"] = [os.path.join(corpora, "pst", "password-protected.pst")]
    os.makedirs(os.path.join(tmp, "Saved"))
    shutil.copy(os.path.join(corpora, "msg", "strangeDate.msg"), os.path.join(tmp, "Saved", "item.msg"))
    sources["msg"] = [os.path.join(tmp, "Saved", "item.msg")]
    apple = os.path.join(tmp, "home", "Library", "Mail", "V10", test_cli_applemail.ACCOUNT, "INBOX.mbox",
                         test_cli_applemail.MAILBOX_ID, "Data", "Messages")
    for n, flags in enumerate((0, 1, 1 | 4 | 16 | 256), 1):
        test_cli_applemail.write(os.path.join(apple, f"{n}.emlx"),
                                 test_cli_applemail.emlx(msg("applemail", n), flags, received=1600000000 + n))
    sources["applemail"] = [os.path.join(tmp, "home")]
    sources["gmail"] = [write("takeout/All mail Including Spam and Trash.mbox", test_cli_gmail.mbox())]
    return sources


class ImapServerTests:
    """The tests every server passes. A subclass starts `self.server` (with .host, .port,
    .imaps_port, .cafile, .user, .imap()) in start_server() and says how the server
    names the folders of its user (`folder_prefix`, `separator`)."""

    folder_prefix = ""
    separator = "/"
    # Messages of the corpora the server refuses as malformed.
    refused_by_server = 0
    # How an ordinary FETCH shows a NUL byte of a stored message.
    nul_fetched_as = b"\0"

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-imap-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.server = self.start_server()
        self.addCleanup(self.server.stop)

    def url(self, folder="", scheme="imap", port=None):
        port = port or (self.server.imaps_port if scheme == "imaps" else self.server.port)
        return f"{scheme}://{self.server.user}@{self.server.host}:{port}" + (f"/{folder}" if folder else "")

    def imported(self, *args, rc=0, env=None, url=None, ca=True):
        extra = ["--ca-file", self.server.cafile] if ca and self.server.cafile else []
        run_env = {"FERRY_IMAP_PASSWORD": self.server.password}
        run_env.update(env or {})
        return ferry("import", *args, "--imap", url or self.url(), *extra, "--json", env=run_env, rc=rc)

    def box(self, *levels):
        """The server name of the folder `levels` of the user's tree (a level's
        separators spelt "_")."""
        return self.folder_prefix + self.separator.join(mutf7(level.replace(self.separator, "_"))
                                                        for level in levels)

    def corpus_files(self):
        return [os.path.join(CORPORA, f) for f in sorted(os.listdir(CORPORA))]

    # ---- messages arrive whole

    def test_corpora_round_trip_and_duplicates(self):
        files = self.corpus_files()
        summary = json.loads(self.imported("mbox", *files, rc=None).stdout)
        expected = {}
        for path in files:
            base = os.path.basename(path)
            base = base.rsplit(".", 1)[0] if "." in base else base
            with open(path, "rb") as f:
                expected["MBOX-" + base] = split_mbox(f.read())
        total = sum(len(v) for v in expected.values())
        # Each message is on the server as it was, or the server refused it (a server
        # may be strict about what it takes) and an error line names it with the reason.
        self.assertEqual(summary["imported"] + summary["failed"], total)
        self.assertEqual(len(summary["errors"]), summary["failed"])
        self.assertTrue(all("refused APPEND" in line for line in texts(summary["errors"])), summary["errors"])
        self.assertEqual(summary["alerts"], [])
        self.assertLessEqual(summary["failed"], self.refused_by_server)
        stored = 0
        with self.server.imap() as imap:
            for folder, wanted in expected.items():
                got = sorted(normalized(raw) for raw, _, _ in read_folder(imap, self.box(folder)))
                self.assertTrue(all(raw in wanted for raw in got), folder)
                self.assertEqual(len(set(got)), len(got), folder)
                stored += len(got)
        self.assertEqual(stored, summary["imported"])

        # Again with duplicates removed: only the messages without a Message-ID (and
        # those refused before) come in again.
        again = json.loads(self.imported("mbox", *files, "--remove-duplicates", rc=None).stdout)
        with_id = sum(1 for v in expected.values() for m in v if re.search(rb"(?im)^message-id:[ \t]*\S", m))
        self.assertGreaterEqual(again["duplicates"], with_id - summary["failed"])
        self.assertEqual(again["imported"] + again["duplicates"] + again["failed"], total)
        with self.server.imap() as imap:
            now = sum(len(read_folder(imap, self.box(folder))) for folder in expected)
        self.assertEqual(now, summary["imported"] + again["imported"])
        self.assertLessEqual(again["imported"], total - with_id)

    def test_duplicates_by_content(self):
        # Messages without a Message-ID, imported twice: the second time none comes in.
        mbox = os.path.join(self.tmp, "noid.mbox")
        with open(mbox, "wb") as f:
            for i in range(30):
                f.write(b"From a@example.org Mon Jan  1 00:00:00 2024\nSubject: %d\n\nbody %d\n\n" % (i, i))
        first = json.loads(self.imported("mbox", mbox, "--remove-duplicates=content").stdout)
        again = json.loads(self.imported("mbox", mbox, "--remove-duplicates=content").stdout)
        self.assertEqual((first["imported"], again["imported"], again["duplicates"]), (30, 0, 30))
        with self.server.imap() as imap:
            self.assertEqual(len(read_folder(imap, self.box("MBOX-noid"))), 30)

    def test_flags_keywords_dates_and_names_of_a_maildir_tree(self):
        # A maildir tree as the store writes one: flags in the file names, a keyword in
        # the flags file and one no server can take, a date per file, and folder names
        # no server spells plainly (non-ASCII, the separators of servers, a child).
        messages = {
            (("Café",), "1.a:2,S"): 1000000000, (("Café",), "2.b:2,FR"): 1100000000,
            (("Entwürfe",), "3.c:2,D"): 1200000000, (("日本語",), "4.d:2,PT"): 1300000000,
            (("a.b",), "5.e:2,"): 1400000000, (("a.b", "sub"), "6.f:2,S"): 1500000000,
        }
        tree = os.path.join(self.tmp, "tree")

        def folder_dir(levels):
            path = tree
            for i, level in enumerate(levels):
                spelt = level.replace("%", "%25").replace("/", "%2F")
                path = os.path.join(path, spelt if i == len(levels) - 1 else "." + spelt + ".directory")
            return path

        for levels in {levels for levels, _ in messages} | {("a.b",)}:
            for sub in ("cur", "new", "tmp"):
                os.makedirs(os.path.join(folder_dir(levels), sub), exist_ok=True)
        for (levels, name), when in messages.items():
            path = os.path.join(folder_dir(levels), "cur", name)
            with open(path, "wb") as f:
                f.write(b"Message-ID: <%s@tree.example>\nSubject: %s\n\nbody of %s\n"
                        % (name.encode(), "/".join(levels).encode(), name.encode()))
            os.utime(path, (when, when))
        with open(os.path.join(folder_dir(("Café",)), ".ferry-flags"), "wb") as f:
            f.write(b"1.a $Label1 has%20space\n")
        proc = self.imported("maildir", tree)
        summary = json.loads(proc.stdout)
        self.assertEqual(summary["imported"], len(messages), proc.stderr)
        # Named once, as a keyword the server cannot take.
        self.assertEqual(proc.stderr.count(b"has space"), 1, proc.stderr)
        with self.server.imap() as imap:
            names = mailboxes(imap)
            for (levels, name), when in messages.items():
                box = self.box("Skiff-Import", *levels)
                self.assertIn(box, names)
                match = [g for g in read_folder(imap, box) if name.encode() in g[0]]
                self.assertEqual(len(match), 1, box)
                raw, flags, date = match[0]
                wanted = {LETTER_FLAGS[c] for c in name.split(":2,")[1]}
                if name.startswith("1.a"):
                    wanted.add("$Label1")
                self.assertEqual(flags, wanted, box)
                self.assertEqual(int(date), when, box)

    def test_thunderbird_tree(self):
        # A generated Thunderbird tree: mailboxes of the corpora under names of several
        # scripts and subfolders in .sbd directories.
        tree = os.path.join(self.tmp, "tb")
        layout = {"Inbox": "teaparty.mbox", "Café": "mbox1", "Lists.sbd/dev 2019": "mime.mbox",
                  "Lists.sbd/Входящие": "simple.mbox.txt", "Lists": "search2.mbox", "日本": "mbox1"}
        wanted = {}
        for name, corpus in layout.items():
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy(os.path.join(CORPORA, corpus), path)
            with open(path, "rb") as f:
                wanted[tuple(name.replace(".sbd/", "/").split("/"))] = split_mbox(f.read())
        summary = json.loads(self.imported("thunderbird", tree).stdout)
        self.assertEqual((summary["imported"], summary["failed"]), (sum(len(v) for v in wanted.values()), 0))
        with self.server.imap() as imap:
            for levels, messages in wanted.items():
                got = read_folder(imap, self.box("Thunderbird-Import", *levels))
                self.assertEqual(sorted(normalized(raw) for raw, _, _ in got), sorted(messages), levels)

    def test_every_filter_delivers_as_into_the_store(self):
        # Each filter's source into the local store and into the server: the same counts,
        # and the same folders holding the same messages with the same states and dates
        # (of the keywords, those a server can keep: IMAP atoms); then again with
        # duplicates removed, which skips the same on both.
        sources = every_filter_source(os.path.join(self.tmp, "sources"))
        listed = [line.split()[0] for line in ferry("filters").stdout.decode().splitlines()
                  if line and not line.startswith(" ")]
        self.assertEqual(sorted(sources), sorted(listed))
        counts = ("imported", "duplicates", "failed", "failed_sources")
        for filter_id, paths in sources.items():
            with self.subTest(filter_id):
                store = os.path.join(self.tmp, "store-" + filter_id)
                top = "every-" + filter_id
                since = int(time.time())
                local = ferry("import", filter_id, *paths, "--store", store, "--json", rc=None)
                remote = self.imported(filter_id, *paths, url=self.url(top), rc=None)
                self.assertEqual(remote.returncode, local.returncode, remote.stderr)
                self.assertEqual({k: json.loads(remote.stdout)[k] for k in counts},
                                 {k: json.loads(local.stdout)[k] for k in counts})
                self.assertGreater(json.loads(local.stdout)["imported"], 0)
                self.assertEqual(self.server_tree(top, since), self.store_tree(store, top, since))
                local = ferry("import", filter_id, *paths, "--store", store, "--json", "--remove-duplicates",
                              rc=None)
                remote = self.imported(filter_id, *paths, "--remove-duplicates", url=self.url(top), rc=None)
                self.assertEqual({k: json.loads(remote.stdout)[k] for k in counts},
                                 {k: json.loads(local.stdout)[k] for k in counts})

    def store_tree(self, store, top, since):
        """The server name each non-empty folder of the local store would have below
        `top` -> its messages as (digest of the bytes with LF line ends, flags, date),
        sorted; a date from `since` on (a message the source gave none) as "now"."""
        tree = {}
        for folder, path in test_cli.folders(store).items():
            keywords = test_cli_maildir.store_flags(path)
            messages = []
            for sub in ("cur", "new"):
                for name in os.listdir(os.path.join(path, sub)):
                    with open(os.path.join(path, sub, name), "rb") as f:
                        raw = normalized(f.read()).replace(b"\0", self.nul_fetched_as)
                    unique, _, letters = name.partition(":2,")
                    flags = {LETTER_FLAGS[c] for c in letters if c in LETTER_FLAGS}
                    flags |= {k for k in keywords.get(unique, ()) if is_atom(k)}
                    messages.append(self.entry(raw, flags, os.stat(os.path.join(path, sub, name)).st_mtime, since))
            if messages:
                levels = [test_cli_maildir.store_name(path, level) for level in folder.split("/")]
                tree[self.box(top, *levels)] = sorted(messages)
        return tree

    def server_tree(self, top, since):
        tree = {}
        with self.server.imap() as imap:
            for name in mailboxes(imap):
                if name == self.box(top) or name.startswith(self.box(top) + self.separator):
                    messages = [self.entry(normalized(raw), flags, date, since)
                                for raw, flags, date in read_folder(imap, name)]
                    if messages:
                        tree[name] = sorted(messages)
        return tree

    @staticmethod
    def entry(raw, flags, date, since):
        return (hashlib.sha256(raw).hexdigest()[:16], len(raw), tuple(sorted(flags)),
                "now" if date >= since else int(date))

    # ---- the command line

    def test_folders_listing(self):
        self.imported("mbox", os.path.join(CORPORA, "teaparty.mbox"), url=self.url("Archive/2002"))
        proc = ferry("folders", "--imap", self.url(), "--ca-file", self.server.cafile,
                     env={"FERRY_IMAP_PASSWORD": self.server.password})
        out = proc.stdout.decode()
        self.assertRegex(out, r"\n  Archive \(\d+\)\n    2002 \(0\)\n      MBOX-teaparty \(95\)\n")
        proc = ferry("folders", "--imap", self.url("Archive/2002"), "--ca-file", self.server.cafile,
                     env={"FERRY_IMAP_PASSWORD": self.server.password})
        self.assertIn("  MBOX-teaparty (95)", proc.stdout.decode())

    def test_wrong_password(self):
        proc = self.imported("mbox", os.path.join(CORPORA, "teaparty.mbox"), rc=1,
                             env={"FERRY_IMAP_PASSWORD": PASSWORD})
        self.assertIn(b"refused the login of " + self.server.user.encode(), proc.stderr)
        self.assertNotIn(PASSWORD.encode(), proc.stdout + proc.stderr)

    def test_refused_connection_and_bad_certificate(self):
        port = dovecot.free_port()
        proc = self.imported("mbox", os.path.join(CORPORA, "teaparty.mbox"), rc=1, url=self.url(port=port))
        self.assertIn(b"could not connect to 127.0.0.1:%d" % port, proc.stderr)
        # The server's certificate is its own: without the file that vouches for it, no login.
        proc = self.imported("mbox", os.path.join(CORPORA, "teaparty.mbox"), rc=1, ca=False)
        self.assertIn(b"is not to be trusted", proc.stderr)
        proc = self.imported("mbox", os.path.join(CORPORA, "teaparty.mbox"), rc=1, ca=False,
                             url=self.url(scheme="imaps"))
        self.assertIn(b"is not to be trusted", proc.stderr)
        # Over implicit TLS, with the certificate given, all is well.
        summary = json.loads(self.imported("mbox", os.path.join(CORPORA, "teaparty.mbox"),
                                           url=self.url(scheme="imaps")).stdout)
        self.assertEqual(summary["imported"], 95)


class DovecotTests(ImapServerTests, unittest.TestCase):
    settings = ""
    tls = True
    # Dovecot keeps a NUL byte as it was given but shows it as 0x80 outside a binary
    # FETCH (whose decoding of the parts would hide other changes).
    nul_fetched_as = b"\x80"

    def start_server(self, **kwargs):
        self.location = os.path.join(self.tmp, "mail")
        options = dict(mail_location="maildir:~/Maildir:LAYOUT=fs", tls=self.tls,
                       password=PASSWORD + "-server", settings=self.settings)
        options.update(kwargs)
        # Dovecot's mail processes may run as an unprivileged user: the test's folder must
        # be theirs to reach.
        os.chmod(self.tmp, 0o755)
        server = dovecot.Dovecot(**options)
        return server.start()


class DovecotFaultTests(unittest.TestCase):
    """Faults that need a server of their own set-up."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-imap-fault-")
        os.chmod(self.tmp, 0o755)
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def server(self, settings="", tls=True):
        server = dovecot.Dovecot(mail_location="maildir:~/Maildir:LAYOUT=fs", tls=tls,
                                 password=PASSWORD, settings=settings)
        server.start()
        self.addCleanup(server.stop)
        return server

    def url(self, server, folder=""):
        return f"imap://{server.user}@{server.host}:{server.port}" + (f"/{folder}" if folder else "")

    def env(self):
        return {"FERRY_IMAP_PASSWORD": PASSWORD}

    def generated(self, messages, name="big.mbox", **kwargs):
        path = os.path.join(self.tmp, name)
        extra = [f"--{k.replace('_', '-')}={v}" for k, v in kwargs.items()]
        subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "bench", "genmbox.py"), path, "--messages",
                        str(messages), *extra], check=True, capture_output=True)
        return path

    def test_server_without_multiappend(self):
        # A server that takes one message an APPEND, waiting for its go-ahead each time:
        # the library's own APPEND, message by message, with the same result.
        server = self.server(settings="imap_capability = IMAP4rev1 NAMESPACE UIDPLUS CHILDREN\n")
        mbox = os.path.join(CORPORA, "mime.mbox")
        with open(mbox, "rb") as f:
            wanted = split_mbox(f.read())
        proc = ferry("import", "mbox", mbox, "--imap", self.url(server), "--ca-file", server.cafile, "--json",
                     env=self.env())
        self.assertEqual(json.loads(proc.stdout)["imported"], len(wanted))
        with server.imap() as imap:
            got = read_folder(imap, "MBOX-mime")
        self.assertEqual([normalized(raw) for raw, _, _ in got], wanted)

    def test_plain_login_refused_without_insecure(self):
        server = self.server(tls=False)
        mbox = os.path.join(CORPORA, "teaparty.mbox")
        proc = ferry("import", "mbox", mbox, "--imap", self.url(server), env=self.env(), rc=1)
        self.assertIn(b"offers no TLS", proc.stderr)
        self.assertIn(b"--insecure", proc.stderr)
        with server.imap() as imap:
            self.assertNotIn("MBOX-teaparty", mailboxes(imap))
        proc = ferry("import", "mbox", mbox, "--imap", self.url(server), "--insecure", "--json", env=self.env())
        self.assertIn(b"warning: --insecure", proc.stderr)
        self.assertEqual(json.loads(proc.stdout)["imported"], 95)

    def test_over_quota_and_too_large(self):
        # A quota that holds some of the messages, and a largest message the server takes.
        settings = ("mail_plugins = $mail_plugins quota\n"
                    "protocol imap {\n  mail_plugins = $mail_plugins imap_quota\n}\n"
                    "plugin {\n  quota = count:User quota\n  quota_vsizes = yes\n"
                    "  quota_rule = *:storage=20K\n  quota_max_mail_size = 3K\n}\n"
                    "imap_capability = +APPENDLIMIT=3072\n")
        server = self.server(settings=settings)
        mbox = os.path.join(CORPORA, "teaparty.mbox")
        with open(mbox, "rb") as f:
            messages = split_mbox(f.read())
        big = b"From x Mon Jan  1 00:00:00 2024\nMessage-ID: <big@example.org>\n\n" + b"x" * 70 + b"\n"
        big = big + (b"y" * 70 + b"\n") * 100
        with open(os.path.join(self.tmp, "big.mbox"), "wb") as f:
            f.write(big)
        proc = ferry("import", "mbox", mbox, os.path.join(self.tmp, "big.mbox"), "--imap", self.url(server),
                     "--ca-file", server.cafile, "--json", env=self.env(), rc=1)
        summary = json.loads(proc.stdout)
        with server.imap() as imap:
            stored = read_folder(imap, "MBOX-teaparty")
            self.assertEqual(read_folder(imap, "MBOX-big"), [])
        # Each message is stored or named: nothing lost, nothing counted twice.
        self.assertEqual(summary["imported"], len(stored))
        self.assertGreater(len(stored), 0)
        self.assertEqual(summary["failed"], len(messages) - len(stored) + 1)
        self.assertEqual(len(summary["errors"]), summary["failed"], summary["errors"])
        self.assertTrue(any("more than the server takes" in line for line in summary["alerts"]), summary["alerts"])
        self.assertTrue(any("OVERQUOTA" in line or "uota" in line for line in texts(summary["errors"])), summary["errors"])
        # The stored ones whole and once (a smaller message may still fit after a larger one failed).
        got = [normalized(raw) for raw, _, _ in stored]
        self.assertTrue(all(raw in messages for raw in got))
        self.assertEqual(len(set(got)), len(got))

    def test_server_killed_mid_import_and_started_again(self):
        server = self.server()
        mbox = self.generated(4000, target_mb=12)
        with open(mbox, "rb") as f:
            wanted = split_mbox(f.read())
        proc = self.start_import(server, mbox)
        # Killed once the first batches are in, started again a moment later.
        count = self.wait_for_messages(server, "MBOX-big", proc)
        self.assertGreater(count, 0, "the import did not get under way")
        self.assertLess(count, len(wanted), "the import ended before the server could be killed")
        server.crash()
        time.sleep(1.5)
        server.start()
        out, err = proc.communicate(timeout=300)
        self.assertEqual(proc.returncode, 0, err.decode(errors="replace"))
        self.assertIn(b"connected again", err)
        summary = json.loads(out)
        self.assertEqual((summary["imported"], summary["failed"]), (len(wanted), 0))
        with server.imap() as imap:
            got = read_folder(imap, "MBOX-big")
        # Every message once: none lost with the connection, none sent twice after it.
        self.assertEqual(len(got), len(wanted))
        self.assertEqual(sorted(normalized(raw) for raw, _, _ in got), sorted(wanted))

    def test_server_gone_for_good_stops_the_run(self):
        # With batches, and with a server that takes one message an APPEND.
        for settings in ("", "imap_capability = IMAP4rev1 NAMESPACE UIDPLUS CHILDREN\n"):
            with self.subTest(settings=settings):
                server = self.server(settings=settings)
                mbox = self.generated(3000, target_mb=6)
                proc = self.start_import(server, mbox)
                self.assertGreater(self.wait_for_messages(server, "MBOX-big", proc), 0)
                server.crash()
                out, err = proc.communicate(timeout=300)
                self.assertEqual(proc.returncode, 1, err.decode(errors="replace"))
                self.assertIn(b"ferry: stopped:", err)
                summary = json.loads(out)
                self.assertTrue(summary["store_failure"])
                # It stopped: not every message that followed was tried and failed.
                self.assertLess(summary["failed"], 600)
                server.start()
                # A server killed in the middle of a write may first wait out the lock
                # its dead process left on the folder.
                with server.imap(timeout=180) as imap:
                    got = read_folder(imap, "MBOX-big")
                # What the summary says landed, landed; of the rest, only the messages
                # named as perhaps stored (sent in full when the server went) may be there too.
                doubtful = sum(1 for line in texts(summary["errors"] + summary["alerts"])
                                if "may have stored" in line)
                self.assertLessEqual(summary["imported"], len(got))
                self.assertLessEqual(len(got), summary["imported"] + doubtful)
                self.assertEqual(summary["failed"], len(summary["errors"]))
                server.stop()

    def start_import(self, server, mbox):
        proc = subprocess.Popen([FERRY, "import", "mbox", mbox, "--imap", self.url(server), "--ca-file",
                                 server.cafile, "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env={**os.environ, **self.env()})
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def wait_for_messages(self, server, folder, proc):
        """Waits until the server's `folder` holds a message; its count then."""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and proc.poll() is None:
            with contextlib.suppress(Exception), server.imap() as imap:
                typ, data = imap.status(folder, "(MESSAGES)")
                if typ == "OK":
                    count = int(re.search(rb"MESSAGES (\d+)", data[0]).group(1))
                    if count > 0:
                        return count
            time.sleep(0.05)
        return 0

    def test_ctrl_c_ends_at_a_message_boundary(self):
        server = self.server()
        mbox = self.generated(4000, target_mb=12)
        with open(mbox, "rb") as f:
            wanted = split_mbox(f.read())
        proc = self.start_import(server, mbox)
        self.assertGreater(self.wait_for_messages(server, "MBOX-big", proc), 0)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 130, err.decode(errors="replace"))
        summary = json.loads(out)
        with server.imap() as imap:
            got = read_folder(imap, "MBOX-big")
        # What was taken in before the stop is on the server, whole; nothing else.
        self.assertEqual(summary["imported"], len(got))
        self.assertLess(len(got), len(wanted))
        self.assertEqual(sorted(normalized(raw) for raw, _, _ in got), sorted(wanted[:len(got)]))

    def test_report_and_resume_into_the_server(self):
        server = self.server()
        mbox = self.generated(3000, target_mb=8)
        with open(mbox, "rb") as f:
            wanted = split_mbox(f.read())
        first = os.path.join(self.tmp, "first.jsonl")
        proc = subprocess.Popen([FERRY, "import", "mbox", mbox, "--imap", self.url(server), "--ca-file",
                                 server.cafile, "--json", "--report", first], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env={**os.environ, **self.env()})
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.assertGreater(self.wait_for_messages(server, "MBOX-big", proc), 0)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 130, err.decode(errors="replace"))
        self.assertTrue(json.loads(out)["resumable"])
        # The report names where each imported message is on the server.
        with open(first) as f:
            records = [json.loads(line) for line in f]
        imported = [r for r in records if r.get("record") == "message" and r["outcome"] == "imported"]
        self.assertGreater(len(imported), 0)
        with server.imap() as imap:
            typ, data = imap.select("MBOX-big", readonly=True)
            typ, data = imap.response("UIDVALIDITY")
            validity = data[0].decode()
            for r in imported[:50] + imported[-50:]:
                v, uid = r["stored_as"].split(":")
                self.assertEqual(v, validity)
                typ, data = imap.uid("FETCH", uid, "(BODY.PEEK[])")
                self.assertEqual(normalized(data[0][1]), wanted[r["n"] - 1])

        resumed = ferry("import", "mbox", mbox, "--imap", self.url(server), "--ca-file", server.cafile, "--json",
                        "--resume", env=self.env())
        summary = json.loads(resumed.stdout)
        # The summary counts what the interrupted run imported too.
        self.assertEqual(summary["imported"], len(wanted))
        with server.imap() as imap:
            got = read_folder(imap, "MBOX-big")
        # Every message once.
        self.assertEqual(sorted(normalized(raw) for raw, _, _ in got), sorted(wanted))

    def test_server_saying_bye_is_left_alone_for_a_while(self):
        # A proxy before the server that, the first time a client starts an APPEND,
        # says BYE with a reason and hangs up, as a busy server does.
        server = self.server(tls=False)
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        self.addCleanup(listener.close)
        said_bye = threading.Event()

        def pipe(src, dst, watch):
            with contextlib.suppress(OSError):
                while True:
                    data = src.recv(65536)
                    if not data:
                        break
                    if watch and not said_bye.is_set() and b" APPEND " in data:
                        said_bye.set()
                        watch.sendall(b"* BYE Too many connections, come back later\r\n")
                        break
                    dst.sendall(data)
            for s in (src, dst):
                with contextlib.suppress(OSError):
                    s.shutdown(socket.SHUT_RDWR)
                s.close()

        def serve():
            with contextlib.suppress(OSError):
                while True:
                    client, _ = listener.accept()
                    upstream = socket.create_connection((server.host, server.port))
                    threading.Thread(target=pipe, args=(client, upstream, client), daemon=True).start()
                    threading.Thread(target=pipe, args=(upstream, client, None), daemon=True).start()

        threading.Thread(target=serve, daemon=True).start()
        port = listener.getsockname()[1]
        mbox = os.path.join(CORPORA, "teaparty.mbox")
        proc = ferry("import", "mbox", mbox, "--imap", f"imap://{server.user}@127.0.0.1:{port}", "--insecure",
                     "--json", env=self.env())
        self.assertTrue(said_bye.is_set())
        self.assertIn(b"Too many connections", proc.stderr)
        self.assertIn(b"connected again", proc.stderr)
        self.assertEqual(json.loads(proc.stdout)["imported"], 95)
        with server.imap() as imap:
            self.assertEqual(len(read_folder(imap, "MBOX-teaparty")), 95)

    def test_slow_server_times_out(self):
        # A server that greets and then never answers.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        stop = threading.Event()

        def serve():
            conn, _ = listener.accept()
            conn.sendall(b"* OK IMAP4rev1 ready\r\n")
            stop.wait(60)
            conn.close()

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        self.addCleanup(listener.close)
        self.addCleanup(stop.set)
        started = time.monotonic()
        proc = ferry("import", "mbox", os.path.join(CORPORA, "teaparty.mbox"), "--imap",
                     f"imap://me@127.0.0.1:{port}", "--timeout", "2", env=self.env(), rc=1)
        self.assertLess(time.monotonic() - started, 30)
        self.assertIn(b"did not answer", proc.stderr)

    def test_special_use_folders(self):
        settings = ("namespace inbox {\n  inbox = yes\n  separator = /\n"
                    "  mailbox \"Sent Messages\" {\n    special_use = \\Sent\n    auto = create\n  }\n"
                    "  mailbox Bin {\n    special_use = \\Trash\n    auto = create\n  }\n}\n")
        server = self.server(settings=settings)
        tree = os.path.join(self.tmp, "tb")
        os.makedirs(tree)
        for name in ("Sent", "Trash", "Inbox"):
            with open(os.path.join(tree, name), "wb") as f:
                f.write(b"From - Mon Jan  1 00:00:00 2024\nMessage-ID: <%s@x>\nSubject: %s\n\nbody\n"
                        % (name.encode(), name.encode()))
        ferry("import", "thunderbird", tree, "--imap", self.url(server), "--ca-file", server.cafile,
              "--map-special-use", env=self.env())
        with server.imap() as imap:
            self.assertEqual(len(read_folder(imap, "Sent Messages")), 1)
            self.assertEqual(len(read_folder(imap, "Bin")), 1)
            self.assertEqual(len(read_folder(imap, "Thunderbird-Import/Inbox")), 1)
            self.assertNotIn("Thunderbird-Import/Sent", mailboxes(imap))

    def test_password_never_shown_or_written(self):
        server = self.server()
        password_file = os.path.join(self.tmp, "secret")
        with open(password_file, "w") as f:
            f.write(PASSWORD + "\n")
        mbox = os.path.join(CORPORA, "teaparty.mbox")
        plan = os.path.join(self.tmp, "plan.jsonl")
        with open(plan, "w") as f:
            f.write(json.dumps({"filter": "mbox", "source": mbox, "destination": self.url(server, "p"),
                                "password_file": password_file}) + "\n")
        outputs = []
        for args, env, rc in (
                (["import", "mbox", mbox, "--imap", self.url(server), "--ca-file", server.cafile], self.env(), 0),
                (["import", "mbox", mbox, "--imap", self.url(server), "--password-file", password_file,
                  "--ca-file", server.cafile, "--json"], {}, 0),
                (["import", "mbox", mbox, "--imap", self.url(server), "--json"], self.env(), 1),
                (["import", "mbox", mbox, "--imap", self.url(server), "--insecure"],
                 {"FERRY_IMAP_PASSWORD": PASSWORD + "x"}, 1),
                (["folders", "--imap", self.url(server), "--ca-file", server.cafile], self.env(), 0),
                (["migrate", plan, "--ca-file", server.cafile, "--json"], {}, 0),
                (["import", "mbox", mbox, "--imap", f"imap://me:{PASSWORD}@127.0.0.1:{server.port}"], {}, 2)):
            proc = ferry(*args, env=env, rc=rc)
            outputs.append(proc.stdout + proc.stderr)
        for out in outputs:
            self.assertNotIn(PASSWORD.encode(), out)
        # Nor in any file the runs wrote (the password file itself aside): their state
        # (journals), the migration's outcomes and logs.
        for root, dirs, files in [w for top in (self.tmp, STATE_HOME) for w in os.walk(top)]:
            for name in files:
                path = os.path.join(root, name)
                if path == password_file or os.path.islink(path):
                    continue
                with open(path, "rb") as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), path)


class MigrateTests(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-migrate-test-")
        os.chmod(self.tmp, 0o755)
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.server = dovecot.Dovecot(mail_location="maildir:~/Maildir:LAYOUT=fs",
                                      tls=True, password=PASSWORD)
        self.server.start()
        self.addCleanup(self.server.stop)
        self.password_file = os.path.join(self.tmp, "pw")
        with open(self.password_file, "w") as f:
            f.write(PASSWORD + "\n")

    def url(self, folder):
        return f"imap://{self.server.user}@{self.server.host}:{self.server.port}/{folder}"

    def plan(self, rows, name="plan.csv"):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write("filter,source,destination,password_file\n")
            for row in rows:
                f.write(",".join(f'"{field}"' if "," in field else field for field in row) + "\n")
        return path

    def test_three_rows_one_failing_two_at_once_then_resumed(self):
        store = os.path.join(self.tmp, "store")
        missing = os.path.join(self.tmp, "missing.mbox")
        plan = self.plan([
            ("mbox", os.path.join(CORPORA, "teaparty.mbox"), self.url("one"), self.password_file),
            ("mbox", os.path.join(CORPORA, "mbox1"), store, ""),
            ("mbox", missing, self.url("three"), self.password_file),
        ])
        proc = ferry("migrate", plan, "--jobs", "2", "--ca-file", self.server.cafile, rc=1)
        out = proc.stdout.decode()
        self.assertEqual(len(re.findall(r"^\[\d/3\] row \d: ", out, re.M)), 3, out)
        self.assertRegex(out, r"row 1: .*: 95 imported, 0 duplicates, 0 failed; ok")
        self.assertRegex(out, r"row 3: .*failed \(exit 1\): no such file")
        self.assertIn("Total: 3 rows, 2 succeeded, 1 failed; 100 messages imported", out)
        with self.server.imap() as imap:
            self.assertEqual(len(read_folder(imap, "one/MBOX-teaparty")), 95)

        # The failed row mended, --resume runs it alone.
        shutil.copy(os.path.join(CORPORA, "teaparty.mbox"), missing)
        proc = ferry("migrate", plan, "--resume", "--ca-file", self.server.cafile, "--json", rc=0)
        summary = json.loads(proc.stdout)
        self.assertEqual([r["row"] for r in summary["rows"]], [3])
        self.assertEqual(summary["total"]["skipped"], 2)
        with self.server.imap() as imap:
            self.assertEqual(len(read_folder(imap, "one/MBOX-teaparty")), 95)
            self.assertEqual(len(read_folder(imap, "three/MBOX-missing")), 95)

    def test_shards_split_the_rows(self):
        rows = [("mbox", os.path.join(CORPORA, "teaparty.mbox"), self.url(f"s{i}"), self.password_file)
                for i in range(1, 6)]
        plan = self.plan(rows)
        ran = []
        for k in (1, 2):
            proc = ferry("migrate", plan, "--shard", f"{k}/2", "--jobs", "2", "--ca-file", self.server.cafile,
                         "--json", "--state", os.path.join(self.tmp, f"state{k}"))
            ran.append(sorted(r["row"] for r in json.loads(proc.stdout)["rows"]))
        self.assertEqual(ran, [[1, 3, 5], [2, 4]])
        ferry("migrate", plan, "--shard", "3/2", rc=2)


if __name__ == "__main__":
    unittest.main()
