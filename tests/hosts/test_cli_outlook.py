#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""End-to-end runs of the Outlook filters through `ferry`: the data files of the
corpus against `readpst -D -M -b` of the same file, the item files against
`msgconvert`, and damaged copies of both, read back with Python's mailbox and email
modules."""
import email
import email.policy
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import ferry, folders, messages_in  # noqa: E402

CORPORA = os.environ.get("FERRY_CORPORA_DIR", "")
PST_DIR = os.path.join(CORPORA, "pst")
MSG_DIR = os.path.join(CORPORA, "msg")


def parse(raw):
    return email.message_from_bytes(raw, policy=email.policy.compat32)


def text(value):
    """A header's text, encoded words decoded, folding and surrounding space gone."""
    if value is None:
        return ""
    parts = email.header.decode_header(str(value))
    out = "".join(p.decode(c or "ascii", "replace") if isinstance(p, bytes) else p for p, c in parts)
    return " ".join(out.split())


def addresses(message, field):
    # As a set: msgconvert writes a display name that is an address unquoted, which
    # reads as the address twice.
    return {a.lower() for _, a in email.utils.getaddresses(message.get_all(field, [])) if a}


def attachment_digests(message):
    """The digests of the files a message carries (parts with a file name), an
    attached message's own files included."""
    out = []
    for part in message.walk():
        if part.is_multipart() or part.get_content_type() == "message/rfc822":
            continue
        if part.get_filename() is None:
            continue
        out.append(hashlib.sha256(part.get_payload(decode=True) or b"").hexdigest())
    return sorted(out)


def plain_body(message):
    for part in message.walk():
        if part.get_content_type() == "text/plain" and part.get_filename() is None:
            data = part.get_payload(decode=True) or b""
            charset = part.get_content_charset() or "utf-8"
            return data.decode(charset, "replace").replace("\r\n", "\n").strip()
    return None


def summary_of(messages):
    return sorted((text(m["Subject"]), text(m["Message-ID"]), tuple(attachment_digests(m))) for m in messages)


def readpst(pst, out):
    # readpst exits 1 for a file with a password, having written it all the same.
    # Its parallel jobs race and now and then drop a message: one job only.
    os.makedirs(out)
    subprocess.run(["readpst", "-j", "0", "-D", "-M", "-b", "-q", "-o", out, pst], capture_output=True)
    mail, other = {}, {}
    top = os.listdir(out)
    assert len(top) == 1, top
    root = os.path.join(out, top[0])
    for directory, _, files in os.walk(root):
        rel = os.path.relpath(directory, root)
        for name in files:
            with open(os.path.join(directory, name), "rb") as f:
                raw = f.read()
            if raw.startswith(b"BEGIN:"):  # a contact or an appointment, written as vCard or iCalendar
                other[rel] = other.get(rel, 0) + 1
            else:
                mail.setdefault(rel, []).append(parse(raw))
    return mail, other


class OutlookFilesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-outlook-test.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def imported(self, filter_id, *sources, rc=0, extra=()):
        proc = ferry("import", filter_id, *sources, "--store", self.store, "--json", *extra, check_rc=rc)
        return json.loads(proc.stdout), proc.stderr.decode(errors="replace")

    def store_folders(self, top):
        out = {}
        for folder, path in folders(self.store).items():
            if folder == top or folder.startswith(top + "/"):
                rel = os.path.relpath(folder, top) if folder != top else "."
                out[rel] = [(parse(raw), flags) for raw, flags in messages_in(path)]
        return {k: v for k, v in out.items() if v}

    def test_data_files_match_readpst(self):
        for name in sorted(os.listdir(PST_DIR)):
            with self.subTest(name):
                self.tearDown()
                os.makedirs(self.tmp)
                pst = os.path.join(PST_DIR, name)
                want_mail, want_other = readpst(pst, os.path.join(self.tmp, "readpst"))
                summary, log = self.imported("pst", pst)
                top = "PST-" + os.path.splitext(name)[0]
                got = self.store_folders(top)
                self.assertEqual(sorted(got), sorted(want_mail))
                for folder, messages in want_mail.items():
                    self.assertEqual(summary_of(m for m, _ in got[folder]), summary_of(messages), folder)
                self.assertEqual(summary["imported"], sum(len(v) for v in want_mail.values()))
                self.assertEqual((summary["failed"], summary["errors"]), (0, []))
                # Each folder of items that are not mail is named with their count.
                for folder, count in want_other.items():
                    line = [ln for ln in log.splitlines() if f"folder {top}/{folder}, as they are not e-mail" in ln]
                    self.assertEqual(len(line), 1, log)
                    self.assertRegex(line[0], rf": {count} (contact|appointment|task|note)")

    def test_states_of_data_file_items(self):
        self.imported("pst", os.path.join(PST_DIR, "outlook.pst"))
        inbox = self.store_folders("PST-outlook")["Inbox"]
        by_subject = {text(m["Subject"]): flags for m, flags in inbox}
        # Outlook's message flags: "message 1" was never opened, the others were.
        self.assertEqual(by_subject["message 1"], "")
        self.assertEqual(by_subject["message 2"], "S")

    def test_items_are_dated_by_their_delivery(self):
        self.imported("pst", os.path.join(PST_DIR, "outlook.pst"))
        for folder, path in folders(self.store).items():
            for name in os.listdir(os.path.join(path, "cur")):
                # The corpus's mail was delivered in June 2011, not on the day it is
                # imported.
                stamp = os.stat(os.path.join(path, "cur", name)).st_mtime
                self.assertTrue(1306886400 <= stamp < 1309478400, (folder, name, stamp))

    def test_items_keep_transport_headers_as_outlook_kept_them(self):
        self.imported("pst", os.path.join(PST_DIR, "outlook.pst"))
        for message, _ in self.store_folders("PST-outlook")["Inbox"]:
            raw = message.as_bytes()
            self.assertIn(b"Received: from ", raw)
            self.assertEqual(message["MIME-Version"], "1.0")
            self.assertEqual(len(message.get_all("Content-Type")), 1)

    def test_item_files_match_msgconvert(self):
        work = os.path.join(self.tmp, "msgconvert")
        os.makedirs(work)
        names = sorted(n for n in os.listdir(MSG_DIR) if n.endswith(".msg"))
        for name in names:
            shutil.copy(os.path.join(MSG_DIR, name), work)
        subprocess.run(["msgconvert", *names], cwd=work, check=True, capture_output=True)
        summary, _ = self.imported("msg", *[os.path.join(MSG_DIR, n) for n in names])
        self.assertEqual((summary["imported"], summary["errors"]), (len(names), []))
        got = {text(m["Subject"]): m for m, _ in self.store_folders("MSG-msg")["."]}
        for name in names:
            with self.subTest(name):
                with open(os.path.join(work, name[:-4] + ".eml"), "rb") as f:
                    want = parse(f.read())
                mine = got[text(want["Subject"])]
                for field in ("Subject", "Message-ID"):
                    self.assertEqual(text(mine[field]), text(want[field]), field)
                for field in ("From", "To", "Cc"):
                    self.assertEqual(addresses(mine, field), addresses(want, field), field)
                self.assertEqual(email.utils.parsedate_to_datetime(mine["Date"]),
                                 email.utils.parsedate_to_datetime(want["Date"]))
                self.assertEqual(plain_body(mine), plain_body(want))
                self.assertEqual(attachment_digests(mine), attachment_digests(want))

    def damaged(self, source, name, change):
        with open(source, "rb") as f:
            data = bytearray(f.read())
        data = change(data)
        path = os.path.join(self.tmp, "damaged", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_damaged_data_files(self):
        source = os.path.join(PST_DIR, "outlook.pst")
        self.imported("pst", source)
        intact = {}
        for folder, messages in self.store_folders("PST-outlook").items():
            for m, _ in messages:
                intact[(folder, text(m["Subject"]), text(m["Message-ID"]))] = attachment_digests(m)
        shutil.rmtree(self.store)

        def flip(offset, length):
            def change(data):
                for i in range(offset, offset + length):
                    data[i] ^= 0x5A
                return data
            return change

        cases = [
            # The file's index lies past the cut: nothing can be found, and the
            # reason is named.
            ("truncated", lambda d: d[:1200000], "Could not open", 0),
            ("header", flip(0, 512), "Could not open", 0),
            # Attachment data destroyed: every item is imported, the parts that
            # could not be read named. libpff cannot tell every damaged byte (a
            # property may read as another value), so only the items it reads as
            # they were are compared.
            ("attachments", flip(100000, 8192), "without the parts that could not be read", len(intact)),
            # The table of two folders' items destroyed: each named, every other folder
            # imported (the inbox's eight messages).
            ("items of folders", flip(1301552, 64), "Could not read the items of folder PST-outlook/Sent Items", 8),
        ]
        for case, change, error, count in cases:
            with self.subTest(case):
                path = self.damaged(source, "outlook.pst", change)
                summary, log = self.imported("pst", path, rc=1)
                self.assertTrue(any(error in e["text"] and path in e["text"] for e in summary["errors"]), summary["errors"])
                self.assertEqual(summary["imported"], count)
                matched = 0
                for folder, messages in self.store_folders("PST-outlook").items():
                    for m, _ in messages:
                        key = (folder, text(m["Subject"]), text(m["Message-ID"]))
                        if key in intact:
                            matched += 1
                            self.assertTrue(set(attachment_digests(m)) <= set(intact[key]), key)
                self.assertGreaterEqual(matched, count - 1)
                shutil.rmtree(self.store, ignore_errors=True)

    def test_damaged_item_files(self):
        source = os.path.join(MSG_DIR, "unicode.msg")
        size = os.path.getsize(source)
        for case, change in [("truncated", lambda d: d[: size // 3]),
                             ("no compound file", lambda d: b"\0" * 512 + d[512:]),
                             ("flipped", lambda d: bytes(b ^ 0x33 if 0 < (i % 65536) < 64 else b
                                                         for i, b in enumerate(d)))]:
            with self.subTest(case):
                path = self.damaged(source, case.replace(" ", "-") + ".msg", change)
                proc = ferry("import", "msg", path, "--store", self.store, "--json")
                self.assertEqual(proc.returncode, 1, proc.stderr)
                summary = json.loads(proc.stdout)
                self.assertTrue(any(path in e["text"] for e in summary["errors"]), summary["errors"])
                shutil.rmtree(self.store, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
