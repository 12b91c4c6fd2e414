#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""End-to-end tests of the run's report (--report), --dry-run, exact resume after a
kill (--resume) and duplicates by content (--remove-duplicates=content), against the
store read back with Python's mailbox module."""
import csv
import hashlib
import json
import mailbox
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from test_cli import shim_asan_options  # noqa: E402

FERRY = os.environ.get("FERRY", "ferry")
SHIM = os.environ.get("FERRY_FAULT_SHIM", "")
OE_GENERATOR = os.environ.get("OE_FIXTURE_GEN", "")


def ferry(*args, env=None, limit=None):
    run_env = dict(os.environ)
    run_env.update(env or {})
    if "LD_PRELOAD" in (env or {}):
        run_env["ASAN_OPTIONS"] = shim_asan_options()

    def preexec():
        if limit:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([FERRY, *args], capture_output=True, env=run_env, preexec_fn=preexec)


def read_report(path):
    with open(path, "rb") as f:
        return [json.loads(line) for line in f if line.strip()]


def store_messages(store):
    """{folder: [(sha256, flags)]} of every message in the store, by Python's mailbox."""
    result = {}

    def walk(directory, prefix):
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            if name.startswith(".") or name in ("cur", "new", "tmp") or not os.path.isdir(path):
                continue
            folder = prefix + name
            box = mailbox.Maildir(path, factory=None, create=False)
            result[folder] = sorted((hashlib.sha256(box.get_bytes(key)).hexdigest(), box.get_message(key).get_flags())
                                    for key in box.keys())
            children = os.path.join(directory, "." + name + ".directory")
            if os.path.isdir(children):
                walk(children, folder + "/")
    walk(store, "")
    return result


def tree_snapshot(root):
    """Every path below `root` with its bytes (files) or kind, to compare trees."""
    snapshot = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs:
            snapshot[os.path.relpath(os.path.join(directory, name), root)] = "dir"
        for name in files:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                snapshot[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return snapshot


def message(n, message_id=True, status=b"", size=0):
    head = b"From sender@example.org Mon Jan  1 00:00:00 2024\n"
    head += b"From: Sender <sender@example.org>\nSubject: message %d\n" % n
    if message_id:
        head += b"Message-ID: <%d@example.org>\n" % n
    if status:
        head += b"X-Status: " + status + b"\n"
    body = b"Body of message %d.\n" % n
    while len(body) < size:
        body += b"filler line of the body of message %d\n" % n
    return head + b"\n" + body


def mbox_bytes(messages):
    """What the mbox filter stores of each message: the separator line dropped."""
    return [m.split(b"\n", 1)[1] for m in messages]


class Base(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-manifest-test.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assert_adds_up(self, records):
        """Every summary's counts add up, and agree with the message records."""
        messages = [r for r in records if r["record"] == "message"]
        for r in records:
            if r["record"] in ("source", "folder", "run"):
                self.assertEqual(r["found"], r["imported"] + r["duplicates"] + r["empty"] + r["failed"]
                                 + r["not_attempted"], r)
        for kind, field in (("source", "source"), ("folder", "folder")):
            for summary in (r for r in records if r["record"] == kind):
                mine = [m for m in messages if m[field] == summary[field]]
                self.assertEqual(summary["found"], len(mine), summary)
                for outcome, count in (("imported", "imported"), ("duplicate", "duplicates"), ("empty", "empty"),
                                       ("failed", "failed"), ("not_attempted", "not_attempted")):
                    self.assertEqual(summary[count], sum(1 for m in mine if m["outcome"] == outcome), summary)
        run = [r for r in records if r["record"] == "run"]
        self.assertEqual(len(run), 1)
        self.assertEqual(run[0]["found"], len(messages))
        return run[0]


class ReportTest(Base):
    def test_every_outcome_adds_up_and_agrees_with_the_store(self):
        messages = [message(1), message(2), message(1), message(3, size=60000), message(4, status=b"RA")]
        box = self.write("box.mbox", b"".join(messages[:2]) + b"From nobody Mon Jan  1 00:00:00 2024\n\n\n"
                         + b"".join(messages[2:]))
        locked = self.write("locked.mbox", message(9))
        report = os.path.join(self.tmp, "report.jsonl")
        # A limit on file sizes fails the one large message, as a nearly full disk does;
        # the fault shim makes the second mailbox unreadable.
        proc = ferry("import", "mbox", box, locked, "--store", self.store, "--remove-duplicates", "--report", report,
                     "--json", limit=40000,
                     env={"LD_PRELOAD": SHIM, "FERRY_FAULT_PATH": locked, "FERRY_FAULT_OPS": "open",
                          "FERRY_FAULT_ERRNO": "13", "TZ": "UTC"})
        self.assertEqual(proc.returncode, 1, proc.stderr)
        summary = json.loads(proc.stdout)
        records = read_report(report)
        run = self.assert_adds_up(records)
        by_n = {r["n"]: r for r in records if r["record"] == "message"}
        self.assertEqual([by_n[n]["outcome"] for n in sorted(by_n)],
                         ["imported", "imported", "empty", "duplicate", "failed", "imported"])
        self.assertEqual(by_n[4]["duplicate_of"], 1)
        self.assertTrue(by_n[5]["store_failure"])
        self.assertIn("\\Answered", by_n[6]["flags"])
        # The date given is the received date, from the separator line (no zone: local time).
        self.assertEqual(by_n[6]["date"], "2024-01-01T00:00:00Z")
        self.assertEqual(by_n[1]["message_id"], "1@example.org")
        self.assertEqual(by_n[2]["offset"], by_n[1]["offset"] + by_n[1]["length"])
        unreadable = [r for r in records if r["record"] == "unreadable"]
        self.assertEqual(len(unreadable), 1)
        self.assertEqual(unreadable[0]["source"], locked)
        # The command line's summary says the same.
        for field in ("imported", "duplicates", "empty", "failed", "found"):
            self.assertEqual(summary[field], run[field], field)
        self.assertEqual(summary["failed_sources"], run["failed_sources"])
        self.assertEqual(run["status"], "failed")
        # And the store holds exactly what the report calls imported.
        held = store_messages(self.store)["MBOX-box"]
        imported = sorted(r["sha256"] for r in by_n.values() if r["outcome"] == "imported")
        self.assertEqual(sorted(h for h, _ in held), imported)
        want = mbox_bytes([messages[0], messages[1], messages[4]])
        self.assertEqual(sorted(h for h, _ in held), sorted(hashlib.sha256(m).hexdigest() for m in want))

    def test_a_vanished_file_and_the_csv_form(self):
        source = os.path.join(self.tmp, "plain")
        self.write("plain/1.eml", message(1).split(b"\n", 1)[1])
        self.write("plain/2.eml", message(2).split(b"\n", 1)[1])
        # Listed, then gone when it is opened: the fault shim says so for it.
        gone = self.write("plain/3.eml", message(3).split(b"\n", 1)[1])
        report = os.path.join(self.tmp, "report.csv")
        proc = ferry("import", "plain", source, "--store", self.store, "--report", report,
                     env={"LD_PRELOAD": SHIM, "FERRY_FAULT_PATH": gone, "FERRY_FAULT_OPS": "open",
                          "FERRY_FAULT_ERRNO": "2"})
        self.assertEqual(proc.returncode, 1, proc.stderr)
        with open(report, newline="") as f:
            rows = list(csv.DictReader(f))
        messages = [r for r in rows if r["record"] == "message"]
        self.assertEqual(sorted((r["entry"], r["outcome"]) for r in messages),
                         [("1.eml", "imported"), ("2.eml", "imported"), ("3.eml", "failed")])
        self.assertEqual({r["source"] for r in messages}, {source})
        self.assertIn("No such file", [r for r in messages if r["entry"] == "3.eml"][0]["reason"])
        run = [r for r in rows if r["record"] == "run"][0]
        self.assertEqual((run["found"], run["imported"], run["failed"]), ("3", "2", "1"))


class DryRunTest(Base):
    def test_a_dry_run_writes_nothing_and_tells_what_the_import_does(self):
        box = self.write("box.mbox", b"".join([message(1), message(2), message(1), message(3, message_id=False)]))
        ferry("import", "mbox", box, "--store", self.store, "--into", "Old")
        second = self.write("second.mbox", b"".join([message(2), message(5), message(5)]))
        before = tree_snapshot(self.store)
        duplicates = []
        for args in ((box, "--into", "Old"), (second, "--into", "New/Below")):
            dry_report = os.path.join(self.tmp, "dry.jsonl")
            dry = ferry("import", "mbox", *args, "--store", self.store, "--remove-duplicates", "--dry-run", "--json",
                        "--report", dry_report)
            self.assertEqual(dry.returncode, 0, dry.stderr)
            self.assertEqual(tree_snapshot(self.store), before)
            real_report = os.path.join(self.tmp, "real.jsonl")
            real = ferry("import", "mbox", *args, "--store", self.store, "--remove-duplicates", "--json",
                         "--report", real_report)
            self.assertEqual(real.returncode, 0, real.stderr)
            dry_summary, real_summary = json.loads(dry.stdout), json.loads(real.stdout)
            self.assertTrue(dry_summary["dry_run"])
            for field in ("found", "imported", "duplicates", "empty", "failed"):
                self.assertEqual(dry_summary[field], real_summary[field], field)
            outcomes = lambda path: [(r["n"], r["outcome"], r["sha256"], r["duplicate_of"])
                                     for r in read_report(path) if r["record"] == "message"]
            self.assertEqual(outcomes(dry_report), outcomes(real_report))
            before = tree_snapshot(self.store)
            duplicates.append(real_summary["duplicates"])
        # Those the store held already, and those of the run itself.
        self.assertEqual(duplicates, [3, 1])

    def test_a_dry_run_of_a_store_not_yet_made_makes_none(self):
        box = self.write("box.mbox", message(1))
        proc = ferry("import", "mbox", box, "--store", self.store, "--dry-run")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b"Would import 1 message ", proc.stdout)
        self.assertFalse(os.path.exists(self.store))


class ResumeTest(Base):
    COUNT = 1500

    def source(self):
        self.messages = [message(n, message_id=False, status=b"RA" if n % 3 == 0 else b"", size=n % 7 * 300)
                         for n in range(1, self.COUNT + 1)]
        return self.write("box.mbox", b"".join(self.messages))

    def expected(self):
        return sorted((hashlib.sha256(m).hexdigest(), "RS" if n % 3 == 0 else "")
                      for n, m in zip(range(1, self.COUNT + 1), mbox_bytes(self.messages)))

    def kill_after(self, args, records, report):
        """Starts ferry and kills it with SIGKILL once the report holds `records` lines."""
        proc = subprocess.Popen([FERRY, *args, "--report", report], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while proc.poll() is None and time.monotonic() < deadline:
            try:
                with open(report, "rb") as f:
                    if f.read().count(b"\n") >= records:
                        break
            except FileNotFoundError:
                pass
            time.sleep(0.001)
        proc.send_signal(signal.SIGKILL)
        proc.wait()

    def test_kill_at_several_points_then_resume_gives_every_message_once(self):
        box = self.source()
        args = ["import", "mbox", box, "--store", self.store]
        for n, point in enumerate((1, 400, 900)):
            self.kill_after(args + (["--resume"] if n else []), point, os.path.join(self.tmp, "killed%d.jsonl" % n))
            again = ferry(*args, "--json")
            # A plain re-run would import the same messages twice: it is refused.
            self.assertEqual(again.returncode, 1)
            self.assertIn(b"--resume", again.stderr)
        report = os.path.join(self.tmp, "resumed.jsonl")
        resumed = ferry(*args, "--resume", "--json", "--report", report)
        self.assertEqual(resumed.returncode, 0, resumed.stderr)
        summary = json.loads(resumed.stdout)
        self.assertEqual(summary["imported"], self.COUNT)
        self.assertGreater(summary["resumed"], 0)
        records = read_report(report)
        self.assert_adds_up(records)
        self.assertEqual(sorted(r["n"] for r in records if r["record"] == "message"), list(range(1, self.COUNT + 1)))
        held = store_messages(self.store)["MBOX-box"]
        self.assertEqual(sorted(held), self.expected())
        # A finished run leaves no journal, and nothing to resume.
        self.assertFalse(os.path.exists(os.path.join(self.store, ".ferry-runs")))
        self.assertEqual(ferry(*args, "--resume").returncode, 1)

    def test_ctrl_c_then_resume(self):
        box = self.source()
        args = ["import", "mbox", box, "--store", self.store]
        report = os.path.join(self.tmp, "stopped.jsonl")
        proc = subprocess.Popen([FERRY, *args, "--report", report], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        while proc.poll() is None and (not os.path.exists(report) or os.path.getsize(report) < 20000):
            time.sleep(0.001)
        proc.send_signal(signal.SIGINT)
        _, stderr = proc.communicate()
        self.assertEqual(proc.returncode, 130)
        self.assertIn(b"--resume", stderr)
        self.assertTrue(read_report(report)[-1]["resumable"])
        self.assertEqual(ferry(*args, "--resume").returncode, 0)
        self.assertEqual(sorted(store_messages(self.store)["MBOX-box"]), self.expected())

    def test_a_changed_source_is_refused(self):
        box = self.source()
        args = ["import", "mbox", box, "--store", self.store]
        self.kill_after(args, 300, os.path.join(self.tmp, "killed.jsonl"))
        with open(box, "ab") as f:
            f.write(message(99999))
        proc = ferry(*args, "--resume")
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"changed since the interrupted import", proc.stderr)
        # Started over on purpose, it imports everything once more.
        self.assertEqual(ferry(*args, "--restart").returncode, 0)

    def test_another_import_goes_on_and_names_the_interrupted_one(self):
        box = self.source()
        self.kill_after(["import", "mbox", box, "--store", self.store], 300, os.path.join(self.tmp, "killed.jsonl"))
        other = self.write("other.mbox", message(1))
        proc = ferry("import", "mbox", other, "--store", self.store)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b"interrupted", proc.stderr)
        self.assertIn(os.fsencode(box) + b" --store", proc.stderr)


class ContentDuplicatesTest(Base):
    def test_reimporting_an_outlook_express_folder_adds_nothing(self):
        source = os.path.join(self.tmp, "oe")
        os.makedirs(source)
        subprocess.run([OE_GENERATOR, "dbx-noid", "28", os.path.join(source, "Inbox.dbx")], check=True)
        first = json.loads(ferry("import", "oe", source, "--store", self.store, "--json").stdout)
        self.assertEqual(first["imported"], 28)
        by_id = json.loads(ferry("import", "oe", source, "--store", os.path.join(self.tmp, "by-id"), "--json").stdout)
        self.assertEqual(by_id["imported"], 28)
        report = os.path.join(self.tmp, "again.jsonl")
        again = ferry("import", "oe", source, "--store", self.store, "--remove-duplicates=content", "--json",
                      "--report", report)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual((json.loads(again.stdout)["imported"], json.loads(again.stdout)["duplicates"]), (0, 28))
        held = {name for folder in store_messages(self.store).values() for name in folder}
        self.assertEqual(len(held), 28)
        duplicates = [r for r in read_report(report) if r["record"] == "message"]
        self.assertTrue(all(r["outcome"] == "duplicate" and r["duplicate_of_stored"] for r in duplicates))

    def test_distinct_messages_sharing_a_message_id_are_both_kept(self):
        one = message(1)
        other = one.replace(b"Body of message 1.", b"Another body altogether.")
        box = self.write("box.mbox", one + other + one)
        report = os.path.join(self.tmp, "report.jsonl")
        summary = json.loads(ferry("import", "mbox", box, "--store", self.store, "--remove-duplicates=content",
                                   "--json", "--report", report).stdout)
        self.assertEqual((summary["imported"], summary["duplicates"]), (2, 1))
        self.assertEqual(len(store_messages(self.store)["MBOX-box"]), 2)
        third = [r for r in read_report(report) if r["record"] == "message"][2]
        self.assertEqual((third["outcome"], third["duplicate_of"]), ("duplicate", 1))
        by_id = json.loads(ferry("import", "mbox", box, "--store", os.path.join(self.tmp, "id"), "--remove-duplicates",
                                 "--json").stdout)
        self.assertEqual((by_id["imported"], by_id["duplicates"]), (1, 2))


if __name__ == "__main__":
    unittest.main()
