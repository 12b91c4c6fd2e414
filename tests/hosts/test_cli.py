#!/usr/bin/env python3
"""End-to-end tests of the `ferry` command line: real sources in, a real maildir
store out, read back with Python's mailbox module."""
import email.parser
import json
import mailbox
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

FERRY = os.environ.get("FERRY", "ferry")
CORPORA = os.path.join(os.environ.get("FERRY_CORPORA_DIR", ""), "mbox")
SOURCE_DIR = os.environ.get("FERRY_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def ferry(*args, env=None, check_rc=None):
    run_env = dict(os.environ)
    run_env.update(env or {})
    proc = subprocess.run([FERRY, *args], capture_output=True, env=run_env)
    if check_rc is not None and proc.returncode != check_rc:
        raise AssertionError(f"ferry {' '.join(args)} exited {proc.returncode}, wanted {check_rc}\n"
                             f"stdout: {proc.stdout.decode(errors='replace')}\n"
                             f"stderr: {proc.stderr.decode(errors='replace')}")
    return proc


def split_mbox(data):
    """The messages of an mbox file as the mbox filter cuts them: lines are read in
    pieces of at most 4095 bytes, a piece starting with "From " separates messages
    and belongs to none, a message's first line is dropped when it is a separator."""
    pieces = []
    for line in data.splitlines(keepends=True):
        while len(line) > 4095:
            pieces.append(line[:4095])
            line = line[4095:]
        pieces.append(line)
    messages, current, first = [], [], True
    i = 0
    while i < len(pieces):
        piece = pieces[i]
        if first:
            first = False
            if not piece.startswith(b"From "):
                current.append(piece)
            i += 1
            continue
        if piece.startswith(b"From "):
            messages.append(b"".join(current))
            current, first = [], True
            i += 1
            continue
        current.append(piece)
        i += 1
    if pieces:
        messages.append(b"".join(current))
    return [m for m in messages if m]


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


class CliTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-cli-test.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def corpus_files(self):
        if not os.path.isdir(CORPORA):
            self.skipTest("sample mailboxes not available")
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
        # The store takes X-Status: A replied, D deleted, F flagged.
        self.assertEqual(got[1], "R")
        self.assertEqual(got[2], "T")
        self.assertEqual(got[3], "F")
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
            ("missing source", ["import", "mbox", os.path.join(self.tmp, "missing.mbox")]),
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
        mbox = os.path.join(self.tmp, "big.mbox")
        subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "bench", "genmbox.py"), mbox,
                        "--messages", "30000", "--target-mb", "60"], check=True, capture_output=True)
        proc = subprocess.Popen([FERRY, "import", "mbox", mbox, "--store", self.store, "--json"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Wait until the first messages are in, then ask it to stop.
        folder = os.path.join(self.store, "MBOX-big", "cur")
        deadline = time.monotonic() + 120
        while proc.poll() is None and time.monotonic() < deadline:
            if os.path.isdir(folder) and len(os.listdir(folder)) > 10:
                break
            time.sleep(0.01)
        if proc.poll() is not None:
            self.skipTest("the import ended before it could be interrupted")
        proc.send_signal(signal.SIGINT)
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


def split_keeping_separators(data):
    """The messages of an mbox file as the Thunderbird filter cuts them: every
    message starts with the line that opened it, the separator included."""
    messages, current = [], []
    for line in data.splitlines(keepends=True):
        if line.startswith(b"From ") and current:
            messages.append(b"".join(current))
            current = []
        current.append(line)
    if current:
        messages.append(b"".join(current))
    return messages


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
            self.assertEqual(sorted(b for b, _ in got), sorted(split_keeping_separators(self.MAILBOXES[rel])), folder)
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
        if not generator:
            self.skipTest("fixture generator not built")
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
