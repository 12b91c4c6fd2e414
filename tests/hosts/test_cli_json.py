#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""Every --json output of ferry against the schema kept beside this script, and the
documentation of the keys ('ferry help json', the README) against the schema."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import jsonschema

from test_cli_conventions import with_shim

FERRY = os.environ.get("FERRY", "ferry")
SHIM = os.environ.get("FERRY_FAULT_SHIM", "")
SOURCE_DIR = os.environ.get("FERRY_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLE = os.path.join(SOURCE_DIR, "samples", "teaparty.mbox")
SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ferry-output.schema.json")


def load_schema():
    with open(SCHEMA_PATH, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return schema


def keys_of(node):
    """Every property name the schema defines."""
    keys = set()
    if isinstance(node, dict):
        keys.update(node.get("properties", {}))
        for value in node.values():
            keys |= keys_of(value)
    elif isinstance(node, list):
        for value in node:
            keys |= keys_of(value)
    return keys


def message(n, body=b"body\n"):
    return b"From a@example.org Mon Jan  1 10:00:0%d 2024\nMessage-ID: <%d@x>\nSubject: %d\n\n%s" % (n, n, n, body)


class JsonOutputTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-json.")
        self.store = os.path.join(self.tmp, "store")
        self.validator = jsonschema.Draft202012Validator(load_schema())

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def output(self, *args, rc, env=None):
        run_env = with_shim(env)
        proc = subprocess.run([FERRY, *args], capture_output=True, env=run_env, stdin=subprocess.DEVNULL)
        self.assertEqual(proc.returncode, rc, proc.stderr)
        out = json.loads(proc.stdout)
        errors = sorted(self.validator.iter_errors(out), key=lambda e: list(e.path))
        self.assertEqual([], ["%s: %s" % (list(e.path), e.message) for e in errors], json.dumps(out, indent=1))
        return out

    def test_every_command_and_outcome_matches_the_schema(self):
        box = self.write("box.mbox", message(1) + message(2))
        large = self.write("large.mbox", message(1) + message(2, b"y" * 200000 + b"\n") + message(3))
        unreadable = self.write("unreadable.mbox", message(4))
        report = os.path.join(self.tmp, "report.jsonl")
        home = os.path.join(self.tmp, "home")
        os.makedirs(os.path.join(home, ".thunderbird", "ab12.default", "Mail", "Local Folders"))
        self.write("home/.thunderbird/profiles.ini",
                   b"[Profile0]\nName=default\nIsRelative=1\nPath=ab12.default\nDefault=1\n")
        os.makedirs(os.path.join(home, ".evolution"))

        imported = self.output("import", "mbox", box, "--store", self.store, "--report", report, "--json", rc=0)
        self.assertEqual((imported["command"], imported["imported"], imported["errors"]), ("import", 2, []))
        self.output("import", "mbox", box, "--store", self.store, "--dry-run", "--remove-duplicates", "--json", rc=0)
        # A message the store cannot take (a file size limit), and a source that cannot be read.
        proc = subprocess.run(["sh", "-c", 'ulimit -f 100 && exec "$@"', "sh", FERRY, "import", "mbox", large,
                               unreadable, "--store", self.store, "--json"], capture_output=True,
                              env=with_shim({"LD_PRELOAD": SHIM, "FERRY_FAULT_PATH": unreadable,
                                             "FERRY_FAULT_OPS": "open", "FERRY_FAULT_ERRNO": "13"}))
        self.assertEqual(proc.returncode, 1, proc.stderr)
        failed = json.loads(proc.stdout)
        self.assertEqual(list(self.validator.iter_errors(failed)), [])
        kinds = {(e["kind"], e["source"], e["n"]) for e in failed["errors"]}
        self.assertIn(("message", large, 2), kinds)
        self.assertIn(("source", unreadable, None), kinds)

        for args, rc in [
            (["detect"], 0),
            (["filters"], 0),
            (["folders", "--store", self.store], 0),
            (["help"], 0),
            (["help", "import"], 0),
            (["help", "json"], 0),
            (["--version"], 0),
            (["imprt"], 2),
            (["import", "mbox", os.path.join(self.tmp, "missing"), "--store", self.store], 1),
            (["import", "mbox", SAMPLE, "--store", box], 1),
            (["import", "mbox", box, "--store", self.store, "--resume"], 1),
        ]:
            with self.subTest(args=args):
                self.output(*args, "--json", rc=rc, env={"HOME": home})

    def test_the_documentation_names_every_key(self):
        keys = keys_of(load_schema())
        proc = subprocess.run([FERRY, "help", "json"], capture_output=True, check=True)
        help_text = proc.stdout.decode()
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        readme = readme[readme.index("### JSON output"):]
        for key in sorted(keys):
            with self.subTest(key=key):
                self.assertRegex(help_text, r"(?<![\w-])%s(?![\w-])" % key)
                self.assertIn("`%s`" % key, readme)
        codes = load_schema()["$defs"]["refusal"]["properties"]["code"]["enum"]
        for code in codes:
            self.assertIn(code, help_text)
            self.assertIn("`%s`" % code, readme)


if __name__ == "__main__":
    unittest.main()
