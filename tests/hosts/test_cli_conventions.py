#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The command line's conventions: exit status and first line of each kind of mistake,
'-' as standard input, --option=value, plural forms, the logging categories kept off
the terminal, a relative XDG_DATA_HOME, and the completion scripts."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from test_cli import shim_asan_options  # noqa: E402

FERRY = os.environ.get("FERRY", "ferry")
SHIM = os.environ.get("FERRY_FAULT_SHIM", "")
SOURCE_DIR = os.environ.get("FERRY_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLE = os.path.join(SOURCE_DIR, "samples", "teaparty.mbox")


def with_shim(env):
    """`env` with what a sanitized build needs when the fault shim is preloaded: its
    runtime need not come first then."""
    run_env = dict(os.environ)
    run_env.update(env or {})
    if "LD_PRELOAD" in (env or {}):
        run_env["ASAN_OPTIONS"] = shim_asan_options()
    return run_env


def ferry(*args, env=None, stdin=subprocess.DEVNULL, cwd=None):
    run_env = with_shim(env)
    return subprocess.run([FERRY, *args], capture_output=True, env=run_env, stdin=stdin, cwd=cwd)


def message(n):
    return b"From a@example.org Mon Jan  1 10:00:0%d 2024\nMessage-ID: <%d@x>\nSubject: %d\n\nbody\n" % (n, n, n)


class Base(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-conventions.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path


class MistakesTest(Base):
    def test_each_mistake_has_its_status_and_one_line_in_one_style(self):
        missing = os.path.join(self.tmp, "missing.mbox")
        store = ["--store", self.store]
        unreadable = {"LD_PRELOAD": SHIM, "FERRY_FAULT_PATH": os.path.realpath(SAMPLE), "FERRY_FAULT_OPS": "open",
                      "FERRY_FAULT_ERRNO": "13"}
        # (arguments, environment, exit status, first line of standard error)
        cases = [
            (["imprt"], None, 2, "ferry: unknown command 'imprt' (did you mean 'import'?)"),
            (["frobnicate"], None, 2, "ferry: unknown command 'frobnicate' (see 'ferry help')"),
            (["help", "folder"], None, 2, "ferry: unknown command 'folder' (did you mean 'folders'?)"),
            (["import", "mbx", SAMPLE, *store], None, 2, "ferry: unknown filter 'mbx' (did you mean 'mbox'?)"),
            (["import", "zzzzzz", SAMPLE, *store], None, 2, "ferry: unknown filter 'zzzzzz' (see 'ferry filters')"),
            (["import", "mbox", SAMPLE, "--stor", self.store], None, 2,
             "ferry: unknown option --stor (did you mean '--store'?)"),
            (["import", "mbox", SAMPLE, "--dry-run=yes", *store], None, 2,
             "ferry: unexpected value after '--dry-run' (see 'ferry help')"),
            (["import", "mbox", SAMPLE, "--store"], None, 2, "ferry: missing value after '--store' (see 'ferry help')"),
            (["import", "mbox", SAMPLE, "--remove-duplicates=bytes", *store], None, 2,
             "ferry: --remove-duplicates takes content or message-id, not 'bytes' (see 'ferry help')"),
            (["import", "thunderbird", "-", *store], None, 2,
             "ferry: filter 'thunderbird' imports a directory, not standard input ('-') (see 'ferry help')"),
            (["import", "mbox", "-", "-", *store], None, 2,
             "ferry: standard input ('-') can be a source only once (see 'ferry help')"),
            # A source that is not there, or cannot be read, is a failed source.
            (["import", "mbox", missing, *store], None, 1, "ferry: no such file or directory: " + missing),
            (["import", "mbox", SAMPLE, *store], unreadable, 1,
             "ferry: warning: open(%s) failed: Permission denied" % os.path.realpath(SAMPLE)),
        ]
        for args, env, status, first in cases:
            with self.subTest(args=args):
                proc = ferry(*args, env=env)
                lines = proc.stderr.decode().splitlines()
                self.assertEqual((proc.returncode, lines[:1]), (status, [first]), proc.stderr)
                if status == 2:
                    # The hint once, on the one line; no overview after it.
                    self.assertEqual(len(lines), 1, lines)
                message = first[len("ferry: "):]
                self.assertFalse(message[0].isupper() or message.endswith("."), message)
                if env is None:
                    # Refused before anything was made.
                    self.assertFalse(os.path.exists(self.store))

    def test_json_refusals_carry_a_code(self):
        missing = os.path.join(self.tmp, "missing.mbox")
        not_a_store = self.write("file", b"x")
        cases = [
            (["imprt", "--json"], 2, "unknown-command"),
            (["import", "mbx", SAMPLE, "--json"], 2, "unknown-filter"),
            (["import", "mbox", SAMPLE, "--frob", "--json"], 2, "usage"),
            (["import", "mbox", missing, "--store", self.store, "--json"], 1, "no-source"),
            (["import", "mbox", SAMPLE, "--store", not_a_store, "--json"], 1, "store"),
            (["import", "mbox", not_a_store, "--store", self.tmp, "--json"], 2, "source-in-store"),
            (["folders", "--store", self.store, "--json"], 2, "no-store"),
        ]
        for args, status, code in cases:
            with self.subTest(args=args):
                proc = ferry(*args)
                out = json.loads(proc.stdout)
                self.assertEqual((proc.returncode, out["exit"], out["code"], out["version"]), (status, status, code, 1))
                self.assertEqual("ferry: " + out["error"], proc.stderr.decode().splitlines()[0])


class FormsTest(Base):
    def test_dash_is_standard_input(self):
        proc = subprocess.run([FERRY, "import", "mbox", "-", "--store", self.store, "--json"],
                              input=message(1) + message(2), capture_output=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(json.loads(proc.stdout)["imported"], 2)
        # From a terminal there is nothing to read: a usage error, not a wait.
        master, slave = os.openpty()
        try:
            proc = ferry("import", "mbox", "-", "--store", self.store, stdin=slave)
        finally:
            os.close(master)
            os.close(slave)
        self.assertEqual(proc.returncode, 2)
        self.assertIn(b"is a terminal", proc.stderr)

    def test_every_option_value_after_an_equals_sign(self):
        box = self.write("box.mbox", message(1) + message(2))
        report = os.path.join(self.tmp, "report.jsonl")
        proc = ferry("import", "mbox", box, "--store=" + self.store, "--into=Old/Mail", "--report=" + report,
                     "--remove-duplicates=content", "--json")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        summary = json.loads(proc.stdout)
        self.assertEqual((summary["imported"], summary["report"]), (2, report))
        self.assertTrue(os.path.isdir(os.path.join(self.store, ".Old.directory", ".Mail.directory", "MBOX-box")))
        again = json.loads(ferry("import", "mbox", box, "--store", self.store, "--into", "Old/Mail",
                                 "--remove-duplicates=content", "--json").stdout)
        self.assertEqual(again["duplicates"], 2)

    def test_profile_by_name_after_an_equals_sign(self):
        home = os.path.join(self.tmp, "home")
        for name in ("ab12.default", "cd34.work"):
            os.makedirs(os.path.join(home, ".thunderbird", name, "Mail", "Local Folders"))
        self.write("home/.thunderbird/cd34.work/Mail/Local Folders/Inbox", message(1))
        self.write("home/.thunderbird/profiles.ini",
                   b"[Profile1]\nName=work\nIsRelative=1\nPath=cd34.work\n\n"
                   b"[Profile0]\nName=default\nIsRelative=1\nPath=ab12.default\nDefault=1\n")
        env = {"HOME": home}
        proc = ferry("import", "thunderbird", "--profile=work", "--store", self.store, "--json", env=env)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(json.loads(proc.stdout)["imported"], 1)
        self.assertEqual(ferry("import", "thunderbird", "--profile=work", "default", "--store", self.store,
                               env=env).returncode, 2)

    def test_counts_in_singular_and_plural(self):
        one = self.write("one.mbox", message(1))
        two = self.write("two.mbox", message(1) + message(2))
        cases = [
            ([one], "Imported 1 message into 1 folder of %s (duplicates not checked, 0 failed)."),
            ([one, two], "Imported 3 messages into 2 folders of %s (duplicates not checked, 0 failed)."),
            ([one, "--remove-duplicates"], "Imported 0 messages into 0 folders of %s (1 duplicate skipped, 0 failed)."),
            ([two, "--remove-duplicates"], "Imported 0 messages into 0 folders of %s (2 duplicates skipped, 0 failed)."),
        ]
        for sources, line in cases:
            with self.subTest(sources=sources):
                if "--remove-duplicates" not in sources:
                    shutil.rmtree(self.store, ignore_errors=True)
                proc = ferry("import", "mbox", *sources, "--store", self.store)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertIn(line % os.path.realpath(self.store), proc.stdout.decode().splitlines())


class EnvironmentTest(Base):
    def test_logging_categories_only_with_ferry_debug(self):
        env = {"LD_PRELOAD": SHIM, "FERRY_FAULT_PATH": os.path.realpath(SAMPLE), "FERRY_FAULT_OPS": "open",
               "FERRY_FAULT_ERRNO": "13"}
        plain = ferry("import", "mbox", SAMPLE, "--store", self.store, env=env)
        self.assertEqual(plain.returncode, 1)
        self.assertNotIn(b"org.tarn", plain.stderr)
        self.assertIn(b"ferry: warning: open(", plain.stderr)
        debug = ferry("import", "mbox", SAMPLE, "--store", self.store, env=dict(env, FERRY_DEBUG="1"))
        self.assertEqual(debug.returncode, 1)
        self.assertIn(b"org.tarn.pim.ferry: open(", debug.stderr)

    def test_a_relative_xdg_data_home_is_ignored(self):
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        proc = ferry("import", "mbox", SAMPLE, cwd=self.tmp,
                     env={"HOME": home, "FERRY_STORE": "", "XDG_DATA_HOME": "relative/data"})
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "relative")))
        self.assertTrue(os.path.isdir(os.path.join(home, ".local", "share", "ferry", "mail", "MBOX-teaparty")))


class CompletionTest(Base):
    def complete(self, shell_words, env):
        script = os.path.join(SOURCE_DIR, "hosts", "cli", "ferry.bash")
        line = ("source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _ferry; printf '%%s\\n' \"${COMPREPLY[@]}\""
                % (script, " ".join("'%s'" % w for w in shell_words), len(shell_words) - 1))
        run_env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(FERRY)) + os.pathsep + os.environ["PATH"])
        run_env.update(env)
        return subprocess.run(["bash", "-c", line], capture_output=True, env=run_env,
                              check=True).stdout.decode().split("\n")[:-1]

    def profiles_and_store(self):
        """A home with two Thunderbird profiles, and a store with a folder below "Old Mail/2019"."""
        home = os.path.join(self.tmp, "home")
        for name in ("ab12.default", "cd34.work"):
            os.makedirs(os.path.join(home, ".thunderbird", name, "Mail", "Local Folders"))
        self.write("home/.thunderbird/profiles.ini",
                   b"[Profile1]\nName=work\nIsRelative=1\nPath=cd34.work\n\n"
                   b"[Profile0]\nName=default\nIsRelative=1\nPath=ab12.default\nDefault=1\n")
        box = self.write("box.mbox", message(1))
        subprocess.run([FERRY, "import", "mbox", box, "--store", self.store, "--into", "Old Mail/2019"], check=True,
                       capture_output=True)
        return home, {"HOME": home, "FERRY_STORE": self.store}

    def test_bash_completes_profiles_folders_and_store(self):
        home, env = self.profiles_and_store()
        box = os.path.join(self.tmp, "box.mbox")
        self.assertEqual(sorted(self.complete(["ferry", "import", "thunderbird", "--profile", ""], env)),
                         ["default", "work"])
        self.assertEqual(self.complete(["ferry", "import", "thunderbird", "--profile", "w"], env), ["work"])
        self.assertEqual(sorted(self.complete(["ferry", "import", "mbox", box, "--into", "Old"], env)),
                         ["Old Mail", "Old Mail/2019", "Old Mail/2019/MBOX-box"])
        self.assertEqual(self.complete(["ferry", "import", "mbox", box, "--sto"], env), ["--store="])
        self.assertIn("--json", self.complete(["ferry", "folders", "--"], env))

    def test_zsh_completes_profiles_and_folders(self):
        home, _ = self.profiles_and_store()
        env = {"HOME": home}  # the store only as the command line names it
        script = os.path.join(SOURCE_DIR, "hosts", "cli", "ferry.zsh")
        with open(script, encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("#compdef ferry"))

        def complete(helper, *words):
            # The completion system's own functions stand in as printers of what they are given.
            line = ("_describe() { local name=${@[-1]}; print -rl -- ${(P)name} }; _arguments() { : }; "
                    "words=(%s); CURRENT=${#words}; source %s; %s"
                    % (" ".join("'%s'" % w for w in words), script, helper))
            run_env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(FERRY)) + os.pathsep + os.environ["PATH"])
            run_env.update(env)
            return subprocess.run(["zsh", "-f", "-c", line], capture_output=True, env=run_env,
                                  check=True).stdout.decode().split("\n")[:-1]

        self.assertEqual(sorted(complete("_ferry_profiles", "ferry", "import", "thunderbird", "--profile=")),
                         ["default", "work"])
        self.assertEqual(sorted(complete("_ferry_folders", "ferry", "import", "mbox", "--store", self.store,
                                         "--into=")),
                         ["Old Mail", "Old Mail/2019", "Old Mail/2019/MBOX-box"])

if __name__ == "__main__":
    unittest.main()
