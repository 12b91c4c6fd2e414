#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""End-to-end runs of the Pegasus Mail, The Bat!, Sylpheed and Claws Mail filters
through `ferry`: a tree made by the fixture writers in, a real maildir store out,
read back with Python's mailbox module and compared message by message, flags too."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import ferry, folders, messages_in  # noqa: E402

GENERATOR = os.environ.get("MAIL_FIXTURE_GEN")


class MailStoreFiltersTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(GENERATOR, "MAIL_FIXTURE_GEN names no fixture generator: run the test through ctest")
        self.tmp = tempfile.mkdtemp(prefix="ferry-mailstores-test.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def generated(self, kind):
        source = os.path.join(self.tmp, kind)
        manifest = os.path.join(self.tmp, kind + ".manifest")
        subprocess.run([GENERATOR, "tree", kind, source, manifest], check=True)
        expected = {}
        with open(manifest, "rb") as f:
            for line in f:
                folder, flags, hexbytes = line.rstrip(b"\n").split(b"\t")
                letters = flags.decode()
                # The store writes forwarded ("P") also as the keyword letter that its
                # folder's keywords file gives "$Forwarded", for IMAP servers.
                if "P" in letters:
                    letters += "a"
                expected.setdefault(folder.decode(), []).append(
                    (bytes.fromhex(hexbytes.decode()), "".join(sorted(letters))))
        return source, expected

    def snapshot(self, root):
        out = {}
        for directory, _, files in os.walk(root):
            for name in files:
                path = os.path.join(directory, name)
                with open(path, "rb") as f:
                    out[path] = f.read()
        return out

    def check(self, kind):
        source, expected = self.generated(kind)
        before = self.snapshot(source)
        proc = ferry("import", kind, source, "--store", self.store, "--json", check_rc=0)
        summary = json.loads(proc.stdout)
        self.assertEqual(summary["imported"], sum(len(v) for v in expected.values()))
        self.assertEqual(summary["failed"], 0)
        self.assertEqual(summary["errors"], [])
        found = folders(self.store)
        for folder, wanted in expected.items():
            self.assertIn(folder, found)
            got = [(raw, "".join(sorted(flags))) for raw, flags in messages_in(found[folder])]
            self.assertEqual(sorted(got), sorted(wanted), folder)
        # The source is only read.
        self.assertEqual(self.snapshot(source), before)

    def test_sylpheed(self):
        self.check("sylpheed")

    def test_claws(self):
        self.check("claws")

    def test_thebat(self):
        self.check("thebat")

    def test_pmail(self):
        self.check("pmail")


if __name__ == "__main__":
    unittest.main()
