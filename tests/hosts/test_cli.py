#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""End-to-end tests of the `ferry` command line: real sources in, a real maildir
store out, read back with Python's mailbox module."""
import email.parser
import fcntl
import json
import mailbox
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

FERRY = os.environ.get("FERRY", "ferry")
CORPORA = os.path.join(os.environ.get("FERRY_CORPORA_DIR", ""), "mbox")
SOURCE_DIR = os.environ.get("FERRY_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def shim_asan_options():
    """ASAN_OPTIONS for a run with the fault shim preloaded: a sanitized build's runtime
    need not come first then."""
    return ":".join(o for o in (os.environ.get("ASAN_OPTIONS", ""), "verify_asan_link_order=0") if o)


def ferry(*args, env=None, check_rc=None):
    run_env = dict(os.environ)
    run_env.update(env or {})
    proc = subprocess.run([FERRY, *args], capture_output=True, env=run_env)
    if check_rc is not None and proc.returncode != check_rc:
        raise AssertionError(f"ferry {' '.join(args)} exited {proc.returncode}, wanted {check_rc}\n"
                             f"stdout: {proc.stdout.decode(errors='replace')}\n"
                             f"stderr: {proc.stderr.decode(errors='replace')}")
    return proc


def lines_of(data):
    """The lines of `data`, each up to and including its line feed."""
    lines, start = [], 0
    while start < len(data):
        end = data.find(b"\n", start)
        end = len(data) if end < 0 else end + 1
        lines.append(data[start:end])
        start = end
    return lines


# A separator line: "From ", a sender (a word, a list archive's "user at host", or
# none) and the date as mbox writers write it, or a sender alone right before a header.
_SENDER = rb'(?:"[^"\r\n]*"[!-~\x80-\xff]*|[!-~\x80-\xff]+)(?:[ \t]+at[ \t]+[!-~\x80-\xff]+)?'
_ZONE = rb"(?:[+-]\d{4}|[A-Z]{1,5})"
_DATE = (rb"[ \t]+(?i:mon|tue|wed|thu|fri|sat|sun)[ \t]+(?i:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)"
         rb"[ \t]+(?:0?[1-9]|[12]\d|3[01])[ \t]+\d{1,2}:\d\d(?::\d\d)?"
         rb"(?:(?:[ \t]+" + _ZONE + rb"){0,2}[ \t]+\d{4}|[ \t]+\d{4}(?:[ \t]+" + _ZONE + rb"){0,2})"
         rb"(?:[ \t]+remote[ \t]+from[ \t]+\S+)?")
_DATED = re.compile(rb"From (?:" + _SENDER + rb")?" + _DATE + rb"[ \t]*\r?\n?\Z")
_SENDER_ONLY = re.compile(rb"From " + _SENDER + rb"[ \t]*\r?\n?\Z")
_HEADER = re.compile(rb"[!-9;-~]+:")


def is_separator(line, next_line):
    if len(line) > 4095:
        return False  # the rest of a long line is never one, nor is its beginning
    return bool(_DATED.match(line) or (_SENDER_ONLY.match(line) and _HEADER.match(next_line)))


def split_mbox(data):
    """The messages of an mbox file as ferry cuts them: a separator line (is_separator)
    belongs to no message, and neither does the one empty line before it or at the
    end; a message's first line is dropped when it is a separator; a message of
    nothing but line ends is no message. Content-Length is not looked at: the sources
    of these tests carry none."""
    lines = lines_of(data)
    if lines and lines[0].startswith(b"\xef\xbb\xbf") and is_separator(lines[0][3:], lines[1] if len(lines) > 1 else b""):
        lines[0] = lines[0][3:]
    messages, current, first, started = [], [], True, False
    for i, line in enumerate(lines):
        started = True
        if is_separator(line, lines[i + 1] if i + 1 < len(lines) else b""):
            if first:
                first = False
                continue
            messages.append(current)
            current, first, started = [], True, False
            continue
        first = False
        current.append(line)
    if started:
        messages.append(current)
    out = []
    for message in messages:
        if len(message) > 1 and message[-1] in (b"\n", b"\r\n"):
            message = message[:-1]
        joined = b"".join(message)
        if joined.strip(b"\r\n"):
            out.append(joined)
    return out


def folders(store):
    """Maps each folder path of the store ("A/B") to its maildir directory."""
    result = {}

    def walk(directory, prefix):
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            if name.startswith(".") or not os.path.isdir(path):
                continue
            if os.path.isdir(os.path.join(path, "cur")):
                folder = prefix + name
                result[folder] = path
                children = os.path.join(directory, "." + name + ".directory")
                if os.path.isdir(children):
                    walk(children, folder + "/")

    walk(store, "")
    return result


def messages_in(maildir_path):
    box = mailbox.Maildir(maildir_path, factory=None, create=False)
    out = []
    for key in box.keys():
        with open(os.path.join(maildir_path, box._lookup(key)), "rb") as f:
            out.append((f.read(), box.get_message(key).get_flags()))
    return out


def has_message_id(raw):
    headers = email.parser.BytesHeaderParser().parsebytes(raw)
    value = headers.get("Message-ID")
    return value is not None and str(value).strip() != ""


def start_big_import(test, tmp, store, messages_in_store, *generator_args):
    """Starts importing a generated mbox file through a FIFO and returns (path of the
    file, process, release) once the store holds more than `messages_in_store` of its
    messages. Until release() is called the writer feeds the import one message at a
    time, so it is still under way whatever is done to it meanwhile; release() lets
    the rest flow."""
    mbox = os.path.join(tmp, "generated.mbox")
    subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "bench", "genmbox.py"), mbox, *generator_args],
                   check=True, capture_output=True)
    with open(mbox, "rb") as f:
        data = f.read()

    def after_message(position):
        """Where the separator line ending the message at `position` ends: reading it
        completes that message."""
        separator = data.find(b"\nFrom ", position)
        return len(data) if separator < 0 else data.index(b"\n", separator + 1) + 1

    first = after_message(0)
    for _ in range(messages_in_store):
        first = after_message(first)
    test.assertLess(first, len(data), "the generated mailbox is too small to be interrupted")

    fifo = os.path.join(tmp, "big.mbox")
    os.mkfifo(fifo)
    go_on = threading.Event()

    def feed():
        try:
            fd = os.open(fifo, os.O_WRONLY)
        except OSError:
            return

        def write(begin, end):
            chunk = memoryview(data)[begin:end]
            while chunk:
                chunk = chunk[os.write(fd, chunk):]

        try:
            write(0, first)
            position = first
            # The store takes in what was read whenever the import lets events
            # through; a message now and then keeps it doing so. The last one waits
            # for release().
            while not go_on.wait(0.02):
                step = after_message(position)
                if step < len(data):
                    write(position, step)
                    position = step
            write(position, len(data))
        except BrokenPipeError:
            pass  # the import ended before it read everything, as a stopped one does
        finally:
            os.close(fd)

    writer = threading.Thread(target=feed, daemon=True)
    writer.start()
    proc = subprocess.Popen([FERRY, "import", "mbox", fifo, "--store", store, "--json"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish():
        if proc.poll() is None:
            proc.kill()
        proc.communicate()
        go_on.set()
        writer.join(60)

    test.addCleanup(finish)
    folder = os.path.join(store, "MBOX-big", "cur")
    deadline = time.monotonic() + 120
    while proc.poll() is None and time.monotonic() < deadline:
        if os.path.isdir(folder) and len(os.listdir(folder)) > messages_in_store:
            break
        time.sleep(0.005)
    if proc.poll() is not None or time.monotonic() >= deadline:
        proc.kill()
        _, err = proc.communicate()
        test.fail(f"the held import did not reach {messages_in_store} messages (exit {proc.returncode}): "
                  + err.decode(errors="replace"))
    return mbox, proc, go_on.set


class CliTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-cli-test.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def corpus_files(self):
        if not os.path.isdir(CORPORA):
            self.fail("sample mailboxes missing at " + CORPORA)
        return [os.path.join(CORPORA, f) for f in sorted(os.listdir(CORPORA))]

    def test_samples_round_trip_byte_for_byte(self):
        files = self.corpus_files()
        proc = ferry("import", "mbox", *files, "--store", self.store, "--json", check_rc=0)
        summary = json.loads(proc.stdout)
        expected = {}
        for path in files:
            with open(path, "rb") as f:
                base = os.path.basename(path).rsplit(".", 1)[0] if "." in os.path.basename(path) else os.path.basename(path)
                expected["MBOX-" + base] = split_mbox(f.read())
        self.assertEqual(summary["imported"], sum(len(v) for v in expected.values()))
        self.assertEqual(summary["failed"], 0)
        self.assertEqual(summary["folders"], len(expected))
        self.assertEqual(summary["alerts"], [])
        found = folders(self.store)
        self.assertEqual(sorted(found), sorted(expected))
        for folder, wanted in expected.items():
            got = messages_in(found[folder])
            self.assertEqual(sorted(b for b, _ in got), sorted(wanted), folder)
            for name in ("tmp", "new"):
                self.assertEqual(os.listdir(os.path.join(found[folder], name)), [], folder)
        # The run's message files went through the store's tmp/ and are gone with it.
        self.assertEqual([n for n in os.listdir(os.path.join(self.store, "tmp")) if not n.endswith(".lock")], [])

        # Again with duplicates removed: only messages without a Message-ID come in again.
        proc = ferry("import", "mbox", *files, "--store", self.store, "--json", "--remove-duplicates", check_rc=0)
        again = json.loads(proc.stdout)
        without_id = sum(1 for v in expected.values() for m in v if not has_message_id(m))
        self.assertEqual(again["imported"], without_id)
        self.assertEqual(again["duplicates"], summary["imported"] - without_id)
        # Skipped duplicates are counted, not reported as errors.
        self.assertEqual(again["errors"], [])
        self.assertEqual(again["failed"], 0)

    def test_flags_from_status_headers(self):
        mbox = os.path.join(self.tmp, "flags.mbox")
        cases = [("RO", ""), ("R", "A"), ("", "D"), ("RO", "F"), ("", "")]
        with open(mbox, "wb") as f:
            for i, (status, xstatus) in enumerate(cases):
                f.write(b"From a@example.org Mon Jan  1 00:00:00 2024\n")
                f.write(f"Message-ID: <{i}@example.org>\nSubject: {i}\n".encode())
                if status:
                    f.write(f"Status: {status}\n".encode())
                if xstatus:
                    f.write(f"X-Status: {xstatus}\n".encode())
                f.write(b"\nbody\n")
        ferry("import", "mbox", mbox, "--store", self.store, check_rc=0)
        got = {}
        for raw, flags in messages_in(folders(self.store)["MBOX-flags"]):
            subject = email.parser.BytesHeaderParser().parsebytes(raw)["Subject"]
            got[int(subject)] = flags
        # The store takes X-Status: A replied, D deleted, F flagged, and Status: R read
        # beside them (O, old, is no state of its own).
        self.assertEqual(got[0], "S")
        self.assertEqual(got[1], "RS")
        self.assertEqual(got[2], "T")
        self.assertEqual(got[3], "FS")
        self.assertEqual(got[4], "")

    def test_into_folder_and_folders_listing(self):
        sample = os.path.join(SOURCE_DIR, "samples", "teaparty.mbox")
        ferry("import", "mbox", sample, "--store", self.store, "--into", "Imported/Old", check_rc=0)
        self.assertIn("Imported/Old/MBOX-teaparty", folders(self.store))
        proc = ferry("folders", "--store", self.store, check_rc=0)
        self.assertIn(b"MBOX-teaparty", proc.stdout)
        self.assertIn(b"95", proc.stdout)

    def test_default_store_location(self):
        sample = os.path.join(SOURCE_DIR, "samples", "teaparty.mbox")
        env = {"FERRY_STORE": "", "XDG_DATA_HOME": os.path.join(self.tmp, "data")}
        ferry("import", "mbox", sample, env=env, check_rc=0)
        self.assertIn("MBOX-teaparty", folders(os.path.join(self.tmp, "data", "ferry", "mail")))
        env = {"FERRY_STORE": self.store}
        ferry("import", "mbox", sample, env=env, check_rc=0)
        self.assertIn("MBOX-teaparty", folders(self.store))

    def test_usage_errors(self):
        sample = os.path.join(SOURCE_DIR, "samples", "teaparty.mbox")
        cases = [
            ("unknown filter", ["import", "nosuch", sample]),
            ("no source", ["import", "mbox"]),
            ("unknown option", ["import", "mbox", sample, "--frobnicate"]),
            ("no command", []),
        ]
        for name, args in cases:
            with self.subTest(name):
                proc = ferry(*args, "--store", self.store) if args else ferry()
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertEqual(len(proc.stderr.decode().strip().splitlines()) >= 1, True)
        self.assertFalse(os.path.exists(self.store))

    def test_source_overlapping_the_store_is_refused(self):
        os.makedirs(os.path.join(self.store, "inner"))
        inside = os.path.join(self.store, "inner", "x.mbox")
        with open(inside, "wb") as f:
            f.write(b"From a\n\nbody\n")
        before = sorted(os.walk(self.store))
        proc = ferry("import", "mbox", inside, "--store", self.store)
        self.assertEqual(proc.returncode, 2)
        self.assertIn(b"store", proc.stderr)
        # A directory source that holds the store would walk into what the run writes.
        proc = ferry("import", "thunderbird", self.tmp, "--store", self.store)
        self.assertEqual(proc.returncode, 2)
        self.assertIn(b"store", proc.stderr)
        self.assertEqual(sorted(os.walk(self.store)), before)

    def test_interrupt_leaves_a_consistent_store(self):
        mbox, proc, release = start_big_import(self, self.tmp, self.store, 10, "--messages", "30000",
                                               "--target-mb", "60")
        proc.send_signal(signal.SIGINT)
        release()
        out, err = proc.communicate(timeout=300)
        self.assertEqual(proc.returncode, 130, err)
        summary = json.loads(out)
        self.assertTrue(summary["stopped"])
        with open(mbox, "rb") as f:
            wanted = split_mbox(f.read())
        got = messages_in(os.path.join(self.store, "MBOX-big"))
        self.assertGreater(len(got), 0)
        self.assertLess(len(got), len(wanted))
        self.assertEqual(len(got), summary["imported"])
        # Every message that is visible is complete, and nothing is left half-written.
        wanted_set = set(wanted)
        for raw, _ in got:
            self.assertIn(raw, wanted_set)
        self.assertEqual(os.listdir(os.path.join(self.store, "MBOX-big", "tmp")), [])

    def test_interrupt_while_waiting_for_the_store(self):
        box = os.path.join(self.tmp, "box.mbox")
        with open(box, "wb") as f:
            f.write(b"From a\nSubject: one\n\nbody\n")
        os.makedirs(self.store)
        # Another import holds the store: this one waits, and Ctrl-C ends the wait.
        with open(os.path.join(self.store, ".ferry-lock"), "wb") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            proc = subprocess.Popen([FERRY, "import", "mbox", box, "--store", self.store, "--json"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertIn(b"waiting for another import", proc.stderr.readline())
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 130, err)
        summary = json.loads(out)
        self.assertTrue(summary["stopped"])
        self.assertEqual(summary["imported"], 0)
        self.assertFalse(os.path.exists(os.path.join(self.store, "MBOX-box")))


def ferry_limited(args, file_size_limit):
    """Runs ferry with a file size limit, as a nearly full disk or a quota gives one."""
    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
    return subprocess.run([FERRY, *args], capture_output=True, preexec_fn=limit)


class DeliveryTest(unittest.TestCase):
    """Every message is imported or named in an error line and counted, and the exit
    status says which; nothing is lost without a word."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-delivery-test.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.tmp, name) if isinstance(name, str) else os.path.join(os.fsencode(self.tmp), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_messages_that_cannot_be_written_fail_the_run(self):
        small = b"From a\nSubject: small\n\nbody\n"
        large = b"From a\nSubject: large\n\n" + b"y" * 200000 + b"\n"
        box = self.write("box.mbox", small + large + small + large)
        proc = ferry_limited(["import", "mbox", box, "--store", self.store, "--json"], 100000)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        summary = json.loads(proc.stdout)
        self.assertEqual((summary["imported"], summary["failed"]), (2, 2))
        self.assertEqual(len(summary["errors"]), 2)
        first = summary["errors"][0]
        self.assertTrue(first["text"].startswith("Could not import message 2 of " + box), summary["errors"])
        # The line as an object: the message's number in the run, where it lies in the source.
        self.assertEqual((first["kind"], first["source"], first["n"], first["messages"]), ("message", box, 2, 1))
        self.assertEqual(first["offset"], len(small))
        self.assertTrue(first["reason"])
        self.assertEqual(len(messages_in(folders(self.store)["MBOX-box"])), 2)

    def test_long_line_never_forges_a_message(self):
        line = b"x" * 4095 + b"From forged@example.com Mon Jan  1 00:00:00 2024\n"
        data = b"From a\nSubject: one\n\n" + line + b"Subject: forged\n\nFrom b\nSubject: two\n\nz\n"
        box = self.write("long.mbox", data)
        summary = json.loads(ferry("import", "mbox", box, "--store", self.store, "--json", check_rc=0).stdout)
        got = sorted(b for b, _ in messages_in(folders(self.store)["MBOX-long"]))
        self.assertEqual(summary["imported"], 2)
        self.assertEqual(got, sorted(split_mbox(data)))
        self.assertIn(line, got[0] + got[1])

    def test_pipes_and_fifos(self):
        data = b"".join(b"From a\nSubject: %d\n\nbody\n" % i for i in range(95))
        box = self.write("box.mbox", data)
        with open(box, "rb") as f:
            proc = subprocess.run([FERRY, "import", "mbox", "/dev/stdin", "--store", self.store, "--json"],
                                  stdin=f, capture_output=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(json.loads(proc.stdout)["imported"], 95)

        # A FIFO nobody writes to: the run waits, and one Ctrl-C ends it at once.
        fifo = os.path.join(self.tmp, "fifo")
        os.mkfifo(fifo)
        waiting = subprocess.Popen([FERRY, "import", "mbox", fifo, "--store", self.store],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(0.5)
        waiting.send_signal(signal.SIGINT)
        waiting.communicate(timeout=10)
        self.assertEqual(waiting.returncode, 130)

    def test_thunderbird_tree_names(self):
        mbox = b"From - Mon Jan  1 00:00:00 2024\nSubject: %s\n\nbody\n"
        for name in (b"Caf\xe9", b".Drafts", b"archive.2019", b"archive.2020", b"Lists.sbd/dev.2019",
                     b"Lists.sbd/dev.2020", b"Lists"):
            self.write(b"tb/" + name, mbox % name)
        self.write("tb/.notes", b"not a mailbox\n")
        proc = ferry("import", "thunderbird", os.path.join(self.tmp, "tb"), "--store", self.store, "--json",
                     check_rc=0)
        summary = json.loads(proc.stdout)
        self.assertEqual(summary["imported"], 7)
        found = folders(self.store)
        top = "Thunderbird-Import/"
        for wanted in ("Caf\xe9", ".Drafts", "archive.2019", "archive.2020", "Lists", "Lists/dev.2019",
                       "Lists/dev.2020"):
            self.assertIn(top + wanted, {self.name_of(f) for f in found}, sorted(found))

    def name_of(self, folder):
        """A folder path as the store means it: its own escaping decoded."""
        return "/".join(urllib.parse.unquote(part) for part in folder.split("/"))

    def test_mbox_names_that_differ_after_the_last_dot_stay_apart(self):
        a = self.write("archive.2019", b"From a\nSubject: 2019\n\nx\n")
        b = self.write("archive.2020", b"From a\nSubject: 2020\n\nx\n")
        blank = self.write("blank.mbox", b"\nFrom a\nSubject: after a blank line\n\nx\n")
        summary = json.loads(ferry("import", "mbox", a, b, blank, "--store", self.store, "--json",
                                   check_rc=0).stdout)
        self.assertEqual(summary["imported"], 3)
        names = {self.name_of(f) for f in folders(self.store)}
        self.assertEqual(names, {"MBOX-archive.2019", "MBOX-archive.2020", "MBOX-blank"})

    def test_store_of_many_folders(self):
        boxes = [self.write("box%03d.mbox" % i, b"From a\nSubject: %d\n\nx\n" % i) for i in range(100)]
        ferry("import", "mbox", *boxes, "--store", self.store, check_rc=0)
        listing = ferry("folders", "--store", self.store, check_rc=0).stdout.decode()
        self.assertEqual(len(listing.splitlines()), 101)
        # Into the existing store again, with the duplicate test reading every folder.
        again = json.loads(ferry("import", "mbox", *boxes, "--store", self.store, "--json", "--remove-duplicates",
                                 check_rc=0).stdout)
        self.assertEqual((again["imported"], again["duplicates"]), (100, 0))

    def test_two_runs_at_once_skip_each_others_duplicates(self):
        data = b"".join(b"From a\nMessage-ID: <%d@x>\nSubject: %d\n\nbody\n" % (i, i) for i in range(2000))
        box = self.write("box.mbox", data)
        args = [FERRY, "import", "mbox", box, "--store", self.store, "--json", "--remove-duplicates"]
        runs = [subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE) for _ in range(2)]
        results = [json.loads(p.communicate(timeout=120)[0]) for p in runs]
        self.assertEqual([p.returncode for p in runs], [0, 0])
        self.assertEqual(sum(r["imported"] for r in results), 2000)
        self.assertEqual(len(messages_in(folders(self.store)["MBOX-box"])), 2000)

    def test_kill_keeps_every_stored_message_with_its_flags(self):
        _, proc, release = start_big_import(self, self.tmp, self.store, 500, "--messages", "20000",
                                            "--target-mb", "60", "--attachment-every", "5")
        cur = os.path.join(self.store, "MBOX-big", "cur")
        proc.kill()
        proc.wait()
        release()
        with open(os.path.join(self.store, "MBOX-big", ".ferry-flags"), "rb") as f:
            flagged = {line.split(b" ")[0] for line in f.read().splitlines()}
        with_attachment = 0
        for name in os.listdir(cur):
            with open(os.path.join(cur, name), "rb") as f:
                if b"Content-Disposition: attachment" in f.read():
                    with_attachment += 1
                    self.assertIn(os.fsencode(name).split(b":")[0], flagged, name)
        self.assertGreater(with_attachment, 50)

    def test_command_line_faults(self):
        box = self.write("box.mbox", b"From a\n\nx\n")
        proc = ferry("import", "mbox", box, "--store", "--json")
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(json.loads(proc.stdout)["exit"], 2)
        self.assertFalse(os.path.exists("--json"))
        # A summary that cannot be written is a failed run.
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([FERRY, "import", "mbox", box, "--store", self.store, "--json"], stdout=full,
                                  stderr=subprocess.PIPE)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"standard output", proc.stderr)

    def test_control_characters_never_reach_the_terminal(self):
        self.write("tb/Evil\x1b[2J", b"From a\nSubject: x\n\nbody\n")
        ferry("import", "thunderbird", os.path.join(self.tmp, "tb"), "--store", self.store, check_rc=0)
        listing = ferry("folders", "--store", self.store, check_rc=0).stdout
        self.assertNotIn(b"\x1b", listing)
        self.assertIn(b"Evil?[2J", listing)


class CommandLineTest(unittest.TestCase):
    """Help, version, option forms, the manual page and completion."""

    def test_help_version_and_option_forms(self):
        self.assertRegex(ferry("--version", check_rc=0).stdout.decode(), r"^ferry \d+\.\d+\.\d+\n$")
        for args in (["help", "import"], ["import", "--help"]):
            with self.subTest(args):
                text = ferry(*args, check_rc=0).stdout.decode()
                for option in ("--store", "--into", "--remove-duplicates", "--profile", "--json"):
                    self.assertIn(option, text)
                self.assertNotIn("--help-all", text)
        self.assertIn("folders", ferry("help", check_rc=0).stdout.decode())
        self.assertEqual(ferry("help", "nosuch").returncode, 2)
        with tempfile.TemporaryDirectory() as tmp:
            store = os.path.join(tmp, "store")
            sample = os.path.join(SOURCE_DIR, "samples", "teaparty.mbox")
            summary = json.loads(ferry("import", "mbox", sample, "--store=" + store, "--json", check_rc=0).stdout)
            self.assertEqual(summary["store"], os.path.realpath(store))
            for value_less in (["--store"], ["--store", "--json"], ["--into", "--remove-duplicates"]):
                with self.subTest(value_less):
                    self.assertEqual(ferry("import", "mbox", sample, *value_less).returncode, 2)

    def test_manual_page_and_completion(self):
        page = os.path.join(SOURCE_DIR, "hosts", "cli", "ferry.1")
        with open(page, encoding="utf-8") as f:
            text = f.read()
        for option in ("store", "into", "remove\\-duplicates", "profile", "json", "version"):
            self.assertIn("\\-\\-" + option, text)
        script = os.path.join(SOURCE_DIR, "hosts", "cli", "ferry.bash")
        ferry_dir = os.path.dirname(os.path.abspath(FERRY))

        def complete(*words):
            line = ("source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _ferry; printf '%%s\\n' \"${COMPREPLY[@]}\""
                    % (script, " ".join("'%s'" % w for w in words), len(words) - 1))
            env = dict(os.environ, PATH=ferry_dir + os.pathsep + os.environ.get("PATH", ""))
            return subprocess.run(["bash", "-c", line], capture_output=True, env=env, check=True).stdout.decode().split()

        self.assertEqual(complete("ferry", "imp"), ["import"])
        self.assertIn("mbox", complete("ferry", "import", ""))
        self.assertIn("thunderbird", complete("ferry", "import", "th"))
        self.assertEqual(complete("ferry", "import", "mbox", "--remove"), ["--remove-duplicates"])


class ThunderbirdCliTest(unittest.TestCase):
    MAILBOXES = {
        "Inbox": b"From - Mon Jan  1 00:00:00 2024\nMessage-ID: <1@x>\nSubject: one\n\nhello\n"
                 b"From - Mon Jan  1 00:00:01 2024\nMessage-ID: <2@x>\nX-Status: A\n\nreplied\n",
        "Inbox.sbd/Work": b"From - Tue Jan  2 00:00:00 2024\nMessage-ID: <3@x>\n\nwork\n",
        "Inbox.sbd/Work.sbd/Deep": b"From - Wed Jan  3 00:00:00 2024\nMessage-ID: <4@x>\n\ndeep\n",
        "Trash": b"From - Thu Jan  4 00:00:00 2024\nMessage-ID: <5@x>\n\ngone\n",
        "Inbox.msf": b"// not a mailbox\n",
    }
    EXPECTED = {
        "Thunderbird-Import/Inbox": "Inbox",
        "Thunderbird-Import/Inbox/Work": "Inbox.sbd/Work",
        "Thunderbird-Import/Inbox/Work/Deep": "Inbox.sbd/Work.sbd/Deep",
        "Thunderbird-Import/Trash": "Trash",
    }

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-tb-test.")
        self.home = os.path.join(self.tmp, "home")
        self.store = os.path.join(self.tmp, "store")
        self.settings = os.path.join(self.home, ".thunderbird")
        self.profile = self.make_profile("ab12.default")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def make_profile(self, name):
        local = os.path.join(self.settings, name, "Mail", "Local Folders")
        for rel, data in self.MAILBOXES.items():
            path = os.path.join(local, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return os.path.join(self.settings, name)

    def write_profiles_ini(self, text):
        with open(os.path.join(self.settings, "profiles.ini"), "w", encoding="utf-8") as f:
            f.write(text)

    def check_store(self):
        found = folders(self.store)
        for folder, rel in self.EXPECTED.items():
            self.assertIn(folder, found)
            got = messages_in(found[folder])
            self.assertEqual(sorted(b for b, _ in got), sorted(split_mbox(self.MAILBOXES[rel])), folder)
        inbox = {raw: flags for raw, flags in messages_in(found["Thunderbird-Import/Inbox"])}
        replied = [flags for raw, flags in inbox.items() if b"<2@x>" in raw]
        self.assertEqual(replied, ["R"])

    def test_profile_directory(self):
        proc = ferry("import", "thunderbird", self.profile, "--store", self.store, "--json", check_rc=0)
        summary = json.loads(proc.stdout)
        self.assertEqual(summary["imported"], 5)
        self.assertEqual(summary["folders"], 4)
        self.check_store()

    def test_profile_by_name(self):
        self.write_profiles_ini("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\n"
                                "IsRelative=1\nPath=ab12.default\nDefault=1\n")
        ferry("import", "thunderbird", "--profile", "--store", self.store, env={"HOME": self.home}, check_rc=0)
        self.check_store()

    def test_several_profiles_need_a_name(self):
        self.make_profile("cd34.work")
        self.write_profiles_ini("[Profile1]\nName=work\nIsRelative=1\nPath=cd34.work\n\n"
                                "[Profile0]\nName=default\nIsRelative=1\nPath=ab12.default\nDefault=1\n")
        proc = ferry("import", "thunderbird", "--profile", "--store", self.store, env={"HOME": self.home})
        self.assertEqual(proc.returncode, 2)
        self.assertIn(b"default (default)", proc.stderr)
        self.assertIn(b"work", proc.stderr)
        self.assertFalse(os.path.exists(self.store))
        ferry("import", "thunderbird", "--profile", "work", "--store", self.store, env={"HOME": self.home},
              check_rc=0)
        self.check_store()

class OutlookExpressCliTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-oe-test.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_directory_with_folder_file(self):
        generator = os.environ.get("OE_FIXTURE_GEN")
        self.assertTrue(generator, "OE_FIXTURE_GEN names no fixture generator: run the test through ctest")
        source = os.path.join(self.tmp, "oe")
        manifest = os.path.join(self.tmp, "manifest")
        subprocess.run([generator, source, manifest], check=True)
        expected = {}
        with open(manifest, "rb") as f:
            for line in f:
                folder, hexbytes = line.rstrip(b"\n").split(b"\t")
                expected.setdefault(folder.decode(), []).append(bytes.fromhex(hexbytes.decode()))
        proc = ferry("import", "oe", source, "--store", self.store, "--json", check_rc=0)
        summary = json.loads(proc.stdout)
        self.assertEqual(summary["imported"], sum(len(v) for v in expected.values()))
        found = folders(self.store)
        for folder, wanted in expected.items():
            self.assertIn(folder, found)
            got = messages_in(found[folder])
            self.assertEqual(sorted(b for b, _ in got), sorted(wanted), folder)
        replied = [flags for raw, flags in messages_in(found["OE-Import/Local Folders/Inbox"]) if b"X-Status" in raw]
        self.assertEqual(replied, ["R"])

if __name__ == "__main__":
    unittest.main()
