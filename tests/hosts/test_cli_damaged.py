#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""Damaged sources through `ferry import`: an Outlook Express folder whose index is
broken, and archives whose compressed data fails its check at the end. Every message
is imported whole or named as failed, the exit status says so, and no damaged bytes
reach the store."""
import gzip
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import ferry  # noqa: E402

OE_GENERATOR = os.environ["OE_FIXTURE_GEN"]


def stored(store):
    out = []
    for directory, _, files in os.walk(store):
        if os.path.basename(directory) in ("cur", "new"):
            for name in files:
                with open(os.path.join(directory, name), "rb") as f:
                    out.append(f.read())
    return out


def message(n):
    return b"Message-ID: <%d@damaged.example>\nSubject: message %d\n\n%s\n" % (n, n, b"body " * (20 + n))


def flip(data, marker, offset):
    at = data.index(marker) + offset
    return data[:at] + bytes([data[at] ^ 0x20]) + data[at + 1:]


class DamagedSourcesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-damaged-test.")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_import(self, name, *args):
        store = os.path.join(self.tmp, "store-" + name)
        proc = ferry("import", *args, "--store", store, "--json", check_rc=1)
        summary = json.loads(proc.stdout)
        self.assertTrue(summary["errors"], name)
        return summary, stored(store)

    def test_outlook_express_index_damage(self):
        sound_dir = os.path.join(self.tmp, "sound")
        os.makedirs(sound_dir)
        subprocess.run([OE_GENERATOR, "dbx", "28", os.path.join(sound_dir, "Inbox.dbx")], check=True)
        with open(os.path.join(sound_dir, "Inbox.dbx"), "rb") as f:
            sound = f.read()
        proc = ferry("import", "oe", sound_dir, "--store", os.path.join(self.tmp, "sound-store"), "--json",
                     check_rc=0)
        self.assertEqual(json.loads(proc.stdout)["imported"], 28)
        originals = set(stored(os.path.join(self.tmp, "sound-store")))
        self.assertEqual(len(originals), 28)

        def with_u32(at, value):
            return sound[:at] + struct.pack("<I", value) + sound[at + 4:]

        rows = [
            # name, file, imported, failed
            ("root past the end", with_u32(0xE4, 0x7FFFFFF0), 0, 28),
            ("cut inside the index", sound[:-12], 23, 5),
            ("header counts more", with_u32(0xC4, 40), 28, 12),
        ]
        for name, data, imported, failed in rows:
            with self.subTest(name):
                source = os.path.join(self.tmp, name.replace(" ", "-"))
                os.makedirs(source)
                with open(os.path.join(source, "Inbox.dbx"), "wb") as f:
                    f.write(data)
                summary, messages = self.run_import(name, "oe", source)
                self.assertEqual((summary["imported"], summary["failed"]), (imported, failed))
                self.assertEqual(len(messages), imported)
                self.assertTrue(set(messages) <= originals)

    def archives(self):
        """Each archive kind, sound and with one byte of message 2 changed so that
        only the check at the end of the data finds it."""
        messages = [message(n) for n in (1, 2, 3)]
        tar = io.BytesIO()
        with tarfile.open(fileobj=tar, mode="w", format=tarfile.USTAR_FORMAT) as t:
            for n, m in enumerate(messages, 1):
                info = tarfile.TarInfo("inbox/cur/%d:2,S" % n)
                info.size = len(m)
                t.addfile(info, io.BytesIO(m))
        # Stored blocks: a changed byte still decodes.
        tgz = gzip.compress(tar.getvalue(), compresslevel=0)
        zipped = io.BytesIO()
        with zipfile.ZipFile(zipped, "w", compression=zipfile.ZIP_STORED) as z:
            for n, m in enumerate(messages, 1):
                z.writestr("inbox/cur/%d:2,S" % n, m)
        mbox = b"".join(b"From x@example.org Mon Jan  1 00:00:00 2024\n" + m + b"\n" for m in messages)
        txtgz = gzip.compress(mbox, compresslevel=0)
        marker = b"Subject: message 2"
        return messages, [
            # name, filter, file name, bytes, imported, failed messages, failed sources
            ("tar.gz", "archive", "mail.tar.gz", flip(tgz, marker, 30), 0, 3, 0),
            ("zip", "archive", "mail.zip", flip(zipped.getvalue(), marker, 30), 2, 1, 0),
            ("txt.gz", "mailman", "list.txt.gz", flip(txtgz, marker, 30), 0, 0, 1),
        ]

    def test_archives_failing_their_checks(self):
        messages, rows = self.archives()
        for name, filter_id, file_name, data, imported, failed, failed_sources in rows:
            with self.subTest(name):
                path = os.path.join(self.tmp, name, file_name)
                os.makedirs(os.path.dirname(path))
                with open(path, "wb") as f:
                    f.write(data)
                summary, got = self.run_import(name, filter_id, path)
                self.assertEqual((summary["imported"], summary["failed"], summary["failed_sources"]),
                                 (imported, failed, failed_sources))
                self.assertEqual(len(got), imported)
                # Only sound messages, whole; never the damaged one.
                self.assertTrue(set(got) <= {messages[0], messages[2]})


if __name__ == "__main__":
    unittest.main()
