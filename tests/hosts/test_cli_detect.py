#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""End-to-end tests of `ferry detect` and of `ferry import ID` without a source, in
generated home directories; the store is read back with Python's mailbox module."""
import json
import mailbox
import os
import shutil
import subprocess
import tempfile
import unittest

FERRY = os.environ.get("FERRY", "ferry")
SOURCE_DIR = os.environ.get("FERRY_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

INBOX = (b"From - Mon Jan  1 00:00:00 2024\nMessage-ID: <1@x>\nSubject: one\n\nhello\n"
         b"From - Mon Jan  1 00:00:01 2024\nMessage-ID: <2@x>\nSubject: two\n\nagain\n")


class DetectTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="ferry-detect-test.")
        self.store = os.path.join(self.home, "store")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def ferry(self, *args, rc=None, env=None):
        run_env = {k: v for k, v in os.environ.items() if k not in ("XDG_CONFIG_HOME", "FERRY_STORE")}
        run_env["HOME"] = self.home
        run_env.update(env or {})
        proc = subprocess.run([FERRY, *args], capture_output=True, env=run_env)
        if rc is not None:
            self.assertEqual(proc.returncode, rc, proc.stderr.decode(errors="replace"))
        return proc

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def profile(self, directory, inbox=INBOX):
        local = self.path(".thunderbird", directory, "Mail", "Local Folders")
        os.makedirs(local, exist_ok=True)
        with open(os.path.join(local, "Inbox"), "wb") as f:
            f.write(inbox)
        return self.path(".thunderbird", directory)

    def profiles_ini(self, text):
        with open(self.path(".thunderbird", "profiles.ini"), "w", encoding="utf-8") as f:
            f.write(text)

    def detect(self):
        return json.loads(self.ferry("detect", "--json", rc=0).stdout)

    def test_empty_home(self):
        found = self.detect()
        self.assertEqual(found["home"], self.home)
        self.assertEqual(found["programs"], [])
        self.assertEqual(found["without_filter"], [])
        self.assertIn(b"No mail program found", self.ferry("detect", rc=0).stdout)

    def test_every_program_found(self):
        self.profile("ab12.default")
        self.profile("cd34.work")
        self.profiles_ini("[Profile1]\nName=work\nPath=cd34.work\n\n"
                          "[Profile0]\nName=default\nPath=ab12.default\nDefault=1\n")
        os.makedirs(self.path(".icedove"))
        os.makedirs(self.path(".config", "geary"))
        os.makedirs(self.path(".nylas-mail"))
        for folder in (".opera", "evolution/local", ".evolution/mail/local", ".local/share/evolution/mail/local",
                       ".balsa", ".sylpheed-2.0", ".claws-mail"):
            os.makedirs(self.path(*folder.split("/")))
        found = self.detect()
        programs = {p["filter"]: p for p in found["programs"]}
        self.assertEqual(list(programs), ["thunderbird", "icedove", "opera", "evolution1", "evolution2", "evolution3",
                                          "balsa", "sylpheed", "claws"])
        tb = programs["thunderbird"]
        self.assertEqual((tb["name"], tb["folder"]), ("Thunderbird", self.path(".thunderbird") + "/"))
        self.assertEqual(tb["profiles"], [
            {"name": "default", "directory": self.path(".thunderbird", "ab12.default"), "default": True},
            {"name": "work", "directory": self.path(".thunderbird", "cd34.work"), "default": False},
        ])
        self.assertEqual(tb["default_location"], self.path(".thunderbird", "ab12.default"))
        self.assertEqual(programs["icedove"]["folder"], self.path(".icedove") + "/")
        self.assertEqual([m["name"] for m in found["without_filter"]], ["Geary", "Nylas"])

        text = self.ferry("detect", rc=0).stdout.decode()
        self.assertIn("thunderbird", text)
        self.assertIn("profile default (default): " + self.path(".thunderbird", "ab12.default"), text)
        self.assertRegex(text, r"\(no filter\)\s+Geary")

    def test_configuration_location_is_honoured(self):
        os.makedirs(self.path("cfg", "geary"))
        os.makedirs(self.path(".config", "lanternmail.org"))
        found = json.loads(self.ferry("detect", "--json", rc=0, env={"XDG_CONFIG_HOME": self.path("cfg")}).stdout)
        self.assertEqual(found["without_filter"], [{"name": "Geary", "folder": self.path("cfg", "geary") + "/"}])

    def test_a_file_in_place_of_a_folder_is_not_a_program(self):
        for name in (".thunderbird", ".icedove", ".nylas-mail"):
            open(self.path(name), "w").close()
        found = self.detect()
        self.assertEqual((found["programs"], found["without_filter"]), ([], []))

    def test_import_without_source_takes_the_default_profile(self):
        self.profile("ab12.default")
        self.profile("cd34.work", inbox=b"From - x\nMessage-ID: <9@x>\n\nnot this one\n")
        self.profiles_ini("[Profile0]\nName=work\nPath=cd34.work\n\n"
                          "[Profile1]\nName=default\nPath=ab12.default\nDefault=1\n")
        proc = self.ferry("import", "thunderbird", "--store", self.store, "--json", rc=0)
        self.assertIn(("importing from " + self.path(".thunderbird", "ab12.default")).encode(), proc.stderr)
        self.assertEqual(json.loads(proc.stdout)["imported"], 2)
        # The children of folder X live in .X.directory beside it.
        box = mailbox.Maildir(os.path.join(self.store, ".Thunderbird-Import.directory", "Inbox"), factory=None, create=False)
        self.assertEqual(sorted(m["Message-ID"] for m in box), ["<1@x>", "<2@x>"])

    def test_import_without_source_and_nothing_found(self):
        for filter_id, folder in (("thunderbird", ".thunderbird/"), ("icedove", ".icedove/")):
            with self.subTest(filter_id):
                proc = self.ferry("import", filter_id, "--store", self.store, rc=2)
                lines = proc.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(self.path(folder), lines[0])
                self.assertFalse(os.path.exists(self.store))
        # Profiles listed, but the default one's folder is gone.
        self.profile("ab12.default")
        self.profiles_ini("[Profile0]\nName=default\nPath=gone.default\n")
        self.assertIn(self.path(".thunderbird").encode(),
                      self.ferry("import", "thunderbird", "--store", self.store, rc=2).stderr)
        # A filter without a default location still asks for a source.
        self.assertIn(b"no source given", self.ferry("import", "mbox", "--store", self.store, rc=2).stderr)

    def test_help_manual_page_and_completion(self):
        self.assertIn(b"detect", self.ferry("help", rc=0).stdout)
        self.assertIn(b"--json", self.ferry("detect", "--help", rc=0).stdout)
        self.assertEqual(self.ferry("detect", "extra").returncode, 2)
        with open(os.path.join(SOURCE_DIR, "hosts", "cli", "ferry.1"), encoding="utf-8") as f:
            self.assertIn(".B ferry detect", f.read())
        script = os.path.join(SOURCE_DIR, "hosts", "cli", "ferry.bash")

        def complete(*words):
            line = ("source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _ferry; printf '%%s\\n' \"${COMPREPLY[@]}\""
                    % (script, " ".join("'%s'" % w for w in words), len(words) - 1))
            return subprocess.run(["bash", "-c", line], capture_output=True, check=True).stdout.decode().split()

        self.assertEqual(complete("ferry", "det"), ["detect"])
        self.assertEqual(complete("ferry", "detect", "--j"), ["--json"])
        self.assertIn("detect", complete("ferry", "help", "d"))

    def test_json_error_when_nothing_found(self):
        proc = self.ferry("import", "thunderbird", "--store", self.store, "--json", rc=2)
        self.assertEqual(json.loads(proc.stdout)["exit"], 2)


if __name__ == "__main__":
    unittest.main()
