#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""What a run tells the user: a full store stops it with one line and the counts,
lines of one kind are shown once and counted, a second import into folders that hold
mail already says so, a source with nothing in it fails with a warning, and the
progress line on a terminal, on a dumb terminal and in a pipe."""
import json
import mailbox
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import FERRY, ferry, folders, shim_asan_options  # noqa: E402

SHIM = os.environ.get("FERRY_FAULT_SHIM", "")


def message(n, body=b"body\n"):
    return (b"From a@example.org Mon Jan  1 00:00:00 2024\nMessage-ID: <%d@runs>\nSubject: %d\n\n" % (n, n)) + body


def with_shim(env):
    run_env = dict(env, LD_PRELOAD=SHIM)
    run_env["ASAN_OPTIONS"] = shim_asan_options()
    return run_env


def on_terminal(args, term, seconds=300, columns=100, pause=0):
    """Runs ferry on a pseudo-terminal of `columns`; returns (exit status, output). With
    `pause`, ferry is stopped for that many seconds once it has drawn its first progress
    line: a run that then lasts longer than its estimate needs to settle, however fast
    the machine."""
    import fcntl
    import struct
    import termios
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = term
        os.execv(FERRY, [FERRY, *args])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, columns, 0, 0))
    out, status, deadline = b"", None, time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                break
            out += data
            if pause and b"\x1b[K[" in out:
                os.kill(pid, signal.SIGSTOP)
                time.sleep(pause)
                os.kill(pid, signal.SIGCONT)
                pause = 0
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), out


class RunTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-cli-runs.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def stored(self):
        return {folder: len(mailbox.Maildir(path, factory=None, create=False))
                for folder, path in folders(self.store).items()}

    def test_a_full_store_stops_the_run_with_one_line(self):
        # The fourth message does not fit on the disk any more.
        box = self.write("box.mbox", b"".join(message(i, b"x" * (4000 if i == 3 else 40) + b"\n") for i in range(10)))
        env = with_shim({"FERRY_FAULT_PATH": self.store, "FERRY_FAULT_OPS": "write",
                         "FERRY_FAULT_OFFSET": "2000", "FERRY_FAULT_ERRNO": "ENOSPC"})
        os.makedirs(self.store)
        report = os.path.join(self.tmp, "report.jsonl")
        proc = ferry("import", "mbox", box, "--store", self.store, "--json", "--report", report, env=env)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        summary = json.loads(proc.stdout)
        self.assertEqual((summary["imported"], summary["failed"], summary["not_attempted"]), (3, 1, 6))
        # The report lists every message of the mailbox, the ones never tried as such.
        with open(report) as f:
            records = [json.loads(line) for line in f]
        messages = [r for r in records if r["record"] == "message"]
        self.assertEqual([r["outcome"] for r in messages], ["imported"] * 3 + ["failed"] + ["not_attempted"] * 6)
        self.assertEqual([r["n"] for r in messages], list(range(1, 11)))
        self.assertTrue(all(r["store_failure"] for r in messages[3:]), messages[3:])
        self.assertEqual(len({(r["offset"], r["length"]) for r in messages}), 10)
        run = [r for r in records if r["record"] == "run"][0]
        self.assertEqual((run["found"], run["imported"], run["failed"], run["not_attempted"]), (10, 3, 1, 6))
        self.assertIn("No space left on device", summary["store_fault"])
        lines = [line for line in proc.stderr.decode().splitlines() if line.startswith(("alert:", "error:"))]
        self.assertEqual(len(lines), 1, proc.stderr)
        self.assertIn("message 4 of " + box, lines[0])
        self.assertNotIn("canceled by user", proc.stderr.decode())
        # It stopped at that message: the three before it are in the store, whole.
        self.assertEqual(self.stored(), {"MBOX-box": 3})
        # Without --json the summary says it too.
        again = ferry("import", "mbox", box, "--store", os.path.join(self.store, "again"), env=env)
        self.assertEqual(again.returncode, 1)
        self.assertIn(b"1 failed, 6 not attempted: the store failed", again.stdout)

    def test_a_full_tmpfs_store(self):
        # A real file system that fills up: a small tmpfs, mounted in a mount namespace of
        # its own (a user namespace makes that possible for any user). Whatever the disk
        # refuses first (a message, its flags, the run's journal), the run stops there.
        total = 200
        box = self.write("box.mbox", b"".join(message(i, b"x" * 2000 + b"\n") for i in range(total)))
        os.makedirs(self.store)
        kept = os.path.join(self.tmp, "kept")
        os.makedirs(kept)
        summary_path = os.path.join(self.tmp, "summary.json")
        script = ('mount -t tmpfs -o size=128k tmpfs "$1" || exit 99\n'
                  '"$2" import mbox "$3" --store "$1" --json > "$4"; rc=$?\n'
                  'cp -a "$1/." "$5" && exit $rc\n')
        proc = subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh", self.store, FERRY, box, summary_path, kept],
                              capture_output=True)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        with open(summary_path) as f:
            summary = json.load(f)
        self.assertIn("No space left on device", summary["store_fault"])
        lines = [line for line in proc.stderr.decode().splitlines() if line.startswith(("alert:", "error:"))]
        self.assertEqual(len(lines), 1, proc.stderr)
        self.assertIn("The import stopped at message %d of %s" % (summary["imported"] + 1, box), lines[0])
        # Within one message: the messages before it stored, the one in hand failed, the
        # rest counted as not attempted.
        self.assertGreater(summary["imported"], 0)
        self.assertEqual((summary["failed"], summary["not_attempted"]), (1, total - summary["imported"] - 1))
        # What is in the store is whole, and nothing half-written is left in it.
        stored = {folder: mailbox.Maildir(path, factory=None, create=False) for folder, path in folders(kept).items()}
        self.assertEqual(list(stored), ["MBOX-box"])
        inbox = stored["MBOX-box"]
        self.assertEqual(len(inbox), summary["imported"])
        for key in inbox.keys():
            self.assertTrue(inbox.get_bytes(key).endswith(b"x" * 2000 + b"\n"))
        for root, _, files in os.walk(kept):
            if os.path.basename(root) == "tmp":
                self.assertEqual([f for f in files if not f.endswith(".lock")], [], root)

    def test_lines_of_one_kind_are_shown_once_and_counted(self):
        boxes = [self.write("locked/box%d.mbox" % i, message(i)) for i in range(1, 4)]
        env = with_shim({"FERRY_FAULT_PATH": os.path.join(self.tmp, "locked"), "FERRY_FAULT_OPS": "open",
                         "FERRY_FAULT_ERRNO": "EACCES"})
        proc = ferry("import", "mbox", *boxes, "--store", self.store, env=env)
        self.assertEqual(proc.returncode, 1)
        err = proc.stderr.decode()
        self.assertEqual(err.count("Unable to open"), 2, err)  # the first as it came, once more counted
        self.assertIn("alert: Unable to open %s, skipping (and 2 more like it)" % boxes[0], err)
        # The JSON summary keeps every line.
        summary = json.loads(ferry("import", "mbox", *boxes, "--store", self.store, "--json", env=env).stdout)
        self.assertEqual(len(summary["alerts"]), 3)

    def test_a_second_import_says_what_it_does(self):
        box = self.write("box.mbox", b"".join(message(i) for i in range(3)))
        first = ferry("import", "mbox", box, "--store", self.store, check_rc=0).stdout.decode()
        self.assertIn("duplicates not checked", first)
        self.assertNotIn("already holds", first)
        second = ferry("import", "mbox", box, "--store", self.store, check_rc=0).stdout.decode()
        notes = [line for line in second.splitlines() if "already holds" in line]
        self.assertEqual(len(notes), 1, second)
        self.assertIn("MBOX-box already holds 3 messages", notes[0])
        self.assertIn("--remove-duplicates", notes[0])
        # Before the import of that folder, not after it.
        self.assertLess(second.index("already holds"), second.index("Imported 3 messages"))
        self.assertEqual(self.stored(), {"MBOX-box": 6})
        third = ferry("import", "mbox", box, "--store", self.store, "--remove-duplicates", check_rc=0).stdout.decode()
        self.assertNotIn("already holds", third)
        self.assertIn("3 duplicates skipped", third)

    def test_a_source_without_messages(self):
        empty_dir = os.path.join(self.tmp, "nothing")
        os.makedirs(os.path.join(empty_dir, "cur"))
        proc = ferry("import", "maildir", empty_dir, "--store", self.store)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn(b"Warning: No message was found in " + empty_dir.encode(), proc.stdout)
        # The store's root is no maildir: nothing points a mail reader at it.
        summary = json.loads(ferry("import", "maildir", empty_dir, "--store", self.store, "--json").stdout)
        self.assertFalse([line for line in summary["how_to_open"] if "mutt -f" in line or "mail_location" in line],
                         summary["how_to_open"])
        self.assertEqual(summary["how_to_open"], ["Each folder of the store is a maildir of its own; this run wrote to none."])
        # An empty mailbox file is no failure.
        empty_box = self.write("empty.mbox", b"")
        ferry("import", "mbox", empty_box, "--store", self.store, check_rc=0)

    def big_profile_tree(self, messages):
        box = b"".join(message(i, b"y" * 600 + b"\n") for i in range(messages))
        self.write("Local Folders/Inbox", box)
        self.write("Local Folders/Inbox.sbd/Small", message(1))
        return os.path.join(self.tmp, "Local Folders")

    def test_progress_on_a_terminal(self):
        source = self.big_profile_tree(30000)
        rc, out = on_terminal(["import", "thunderbird", source, "--store", self.store], "xterm", pause=3.5)
        self.assertEqual(rc, 0, out[-2000:])
        drawn = [chunk for chunk in out.split(b"\r") if chunk.startswith(b"\x1b[K[")]
        self.assertTrue(drawn, out[-2000:])
        percents = [int(re.match(rb"\x1b\[K\[ *(\d+)%\]", chunk).group(1)) for chunk in drawn]
        # Never 100 while a mailbox is still being read, never going back.
        self.assertEqual(percents, sorted(percents))
        self.assertTrue(all(p < 100 for p in percents[:-1]), percents)
        inbox = [chunk for chunk in drawn if b"Thunderbird-Import/Inbox\r" in chunk + b"\r"]
        self.assertTrue(inbox)
        for chunk in drawn:
            line = chunk[3:].split(b"\n")[0].decode()
            self.assertLessEqual(len(line), 99, line)
        self.assertTrue(any(re.search(rb"\d+ messages, [\d.]+ \S+ of [\d.]+ MiB, [\d,.]+ a second", c) for c in drawn))
        self.assertTrue(any(b" left" in chunk for chunk in drawn), drawn[-3:])

    def test_progress_without_escapes(self):
        source = self.big_profile_tree(30000)
        started = time.monotonic()
        rc, out = on_terminal(["import", "thunderbird", source, "--store", self.store], "dumb")
        elapsed = time.monotonic() - started
        self.assertEqual(rc, 0, out[-2000:])
        self.assertNotIn(b"\x1b", out)
        self.assertNotIn(b"\r\x1b", out)
        # A line every few seconds at most.
        progress = [line for line in out.split(b"\r\n") if line.startswith(b"ferry: [")]
        self.assertLessEqual(len(progress), elapsed / 5 + 1)
        for line in progress:
            self.assertRegex(line.decode(), r"^ferry: \[ *\d+%\] \d+ messages")
        # And in a pipe: the same, no escape sequences.
        piped = subprocess.run([FERRY, "import", "thunderbird", source, "--store", self.store + "2"],
                               capture_output=True, check=True)
        self.assertNotIn(b"\x1b", piped.stderr + piped.stdout)


if __name__ == "__main__":
    unittest.main()
