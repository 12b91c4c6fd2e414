#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""End-to-end tests of `ferry` against what a hostile user hands it: links out of the
source, a FIFO whose writer goes quiet, the terminal going away, a header block of
tens of megabytes, a huge archive entry, control characters in folder names."""
import hashlib
import json
import mailbox
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import tarfile
import threading
import time
import unittest
import zipfile

FERRY = os.environ.get("FERRY", "ferry")
# Under the address sanitizer a process reserves terabytes of address space and keeps
# freed memory aside for a while: no address-space limit then, and more room.
SANITIZED = os.environ.get("FERRY_SANITIZED", "0") not in ("", "0", "OFF", "FALSE")
PEAK_LIMIT_MB = 192 if SANITIZED else 64


def ferry(*args, rc=0, **kwargs):
    proc = subprocess.run([FERRY, *args], capture_output=True, **kwargs)
    if rc is not None and proc.returncode != rc:
        raise AssertionError(f"ferry {' '.join(map(str, args))} exited {proc.returncode}, wanted {rc}\n"
                             f"stdout: {proc.stdout.decode(errors='replace')}\n"
                             f"stderr: {proc.stderr.decode(errors='replace')}")
    return proc


def maildir_messages(path):
    box = mailbox.Maildir(path, factory=None, create=False)
    out = []
    for key in box.keys():
        with open(os.path.join(path, box._lookup(key)), "rb") as f:
            out.append(f.read())
    return sorted(out)


def ferry_measured(args, address_space=None):
    """Runs ferry, with at most `address_space` bytes of address space where given
    (ignored under the sanitizer); returns (exit status, stdout, stderr, peak resident
    size in MB)."""
    def limit():
        if address_space and not SANITIZED:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([FERRY, *args], stdout=out, stderr=err, preexec_fn=limit)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return proc.returncode, out.read(), err.read(), usage.ru_maxrss / 1024


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class HostileSourcesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-hostile-test.")
        self.store = os.path.join(self.tmp, "store")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_links_out_of_the_source_are_skipped_unless_followed(self):
        # What a tree handed over could point at: a key, and a whole folder elsewhere.
        secret = os.path.join(self.tmp, "home", ".ssh")
        write(os.path.join(secret, "id_rsa"), b"-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n")
        elsewhere = os.path.join(self.tmp, "etc")
        write(os.path.join(elsewhere, "cur", "1:2,S"), b"Subject: from elsewhere\n\nsecret\n")
        src = os.path.join(self.tmp, "src")
        write(os.path.join(src, "Inbox", "cur", "1:2,S"), b"Subject: own\n\nbody\n")
        os.symlink(os.path.join(secret, "id_rsa"), os.path.join(src, "Inbox", "cur", "2:2,S"))
        os.symlink(elsewhere, os.path.join(src, "Etc"))

        proc = ferry("import", "maildir", src, "--store", self.store, "--json")
        summary = json.loads(proc.stdout)
        self.assertEqual(summary["imported"], 1)
        log = proc.stderr.decode()
        self.assertIn("Skipping %s: it is a link to %s, outside %s." % (os.path.join(src, "Etc"), elsewhere, src), log)
        self.assertIn("it is a link to %s" % os.path.join(secret, "id_rsa"), log)
        everything = b"".join(m for d, _, _ in os.walk(self.store) if d.endswith("/cur")
                              for m in maildir_messages(os.path.dirname(d)))
        self.assertNotIn(b"secret", everything)

        # Asked for, the links are followed.
        followed = os.path.join(self.tmp, "followed")
        proc = ferry("import", "maildir", src, "--store", followed, "--json", "--follow-links")
        self.assertEqual(json.loads(proc.stdout)["imported"], 3)
        self.assertNotIn(b"outside", proc.stderr)

    def start_fifo_import(self, *extra):
        """An import from a FIFO whose writer sends one whole message and the beginning
        of a second, then goes quiet (and stays open) until released."""
        fifo = os.path.join(self.tmp, "quiet.mbox")
        os.mkfifo(fifo)
        sent = threading.Event()
        release = threading.Event()

        def feed():
            fd = os.open(fifo, os.O_WRONLY)
            try:
                os.write(fd, b"From a@example.org Mon Jan  1 00:00:00 2024\nSubject: whole\n\nbody\n\n"
                             b"From b@example.org Mon Jan  1 00:00:01 2024\nSubject: cut\n\nhalf of it")
                sent.set()
                release.wait(60)
            finally:
                os.close(fd)

        writer = threading.Thread(target=feed, daemon=True)
        writer.start()
        proc = subprocess.Popen([FERRY, "import", "mbox", fifo, "--store", self.store, "--json", *extra],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def finish():
            release.set()
            if proc.poll() is None:
                proc.kill()
            proc.communicate()
            writer.join(60)

        self.addCleanup(finish)
        self.assertTrue(sent.wait(30))
        # The first message is in the store once its end (the next separator) was read.
        cur = os.path.join(self.store, "MBOX-quiet", "cur")
        deadline = time.monotonic() + 30
        while not (os.path.isdir(cur) and os.listdir(cur)) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(len(os.listdir(cur)), 1)
        return proc

    def check_stopped(self, proc, signum):
        proc.send_signal(signum)
        # The writer stays quiet: the stop alone must end the wait.
        out, err = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 130, err)
        summary = json.loads(out)
        self.assertTrue(summary["stopped"])
        self.assertEqual(summary["imported"], 1)
        self.assertEqual(summary["failed"], 0)
        self.assertIn(b"was not imported", err)
        box = os.path.join(self.store, "MBOX-quiet")
        self.assertEqual(maildir_messages(box), [b"Subject: whole\n\nbody\n"])
        self.assertEqual(os.listdir(os.path.join(box, "tmp")), [])

    def test_interrupt_while_a_fifo_writer_is_quiet(self):
        self.check_stopped(self.start_fifo_import(), signal.SIGINT)

    def test_hangup_stops_like_a_terminate(self):
        self.check_stopped(self.start_fifo_import(), signal.SIGHUP)

    def test_header_block_of_90_mb_under_a_memory_limit(self):
        # Written and compared a block at a time: what the test itself holds when it
        # starts ferry would count in ferry's peak.
        head = b"Message-ID: <big@example.org>\nSubject: big\n"
        lines = (b"X-Filler: " + b"y" * 49 + b"\n") * 10000
        plain = os.path.join(self.tmp, "plain", "big.eml")
        os.makedirs(os.path.dirname(plain))
        with open(plain, "wb") as f:
            f.write(head)
            for _ in range(150):
                f.write(lines)
            f.write(b"\nbody\n")
        del lines
        self.assertGreater(os.path.getsize(plain), 90 * 1000 * 1000)
        wanted = file_digest(plain)
        with open(os.path.join(self.tmp, "big.mbox"), "wb") as out, open(plain, "rb") as f:
            out.write(b"From a\n")
            shutil.copyfileobj(f, out)
            out.write(b"From b\nSubject: after\n\nsmall\n")
        # Read in place (a file of one message) and cut out of a mailbox.
        for args, folder, count in (
                (["plain", os.path.join(self.tmp, "plain")], "PLAIN-plain", 1),
                (["mbox", os.path.join(self.tmp, "big.mbox")], "MBOX-big", 2)):
            with self.subTest(args[0]):
                rc, out, err, peak = ferry_measured(["import", *args, "--store", self.store, "--json"],
                                                    address_space=400 * 1024 * 1024)
                self.assertEqual(rc, 0, err)
                self.assertLess(peak, PEAK_LIMIT_MB)
                self.assertEqual(json.loads(out)["imported"], count)
                self.assertIn(b"is longer than 1 MB: the message is stored whole", err)
                cur = os.path.join(self.store, folder, "cur")
                digests = [file_digest(os.path.join(cur, name)) for name in os.listdir(cur)]
                self.assertEqual(len(digests), count)
                self.assertIn(wanted, digests)

    def test_archive_entries_stream_into_the_store(self):
        # 200 MB of one message, a few hundred KB compressed: the entry is never held.
        body = (b"x" * 1023 + b"\n") * 1024

        def entry(write):
            write(b"Subject: big\n\n")
            for _ in range(200):
                write(body)

        digest = hashlib.sha256()
        entry(digest.update)
        wanted = digest.hexdigest()
        zipped = os.path.join(self.tmp, "big.zip")
        with zipfile.ZipFile(zipped, "w", zipfile.ZIP_DEFLATED) as z:
            with z.open("inbox/cur/1:2,S", "w", force_zip64=True) as f:
                entry(f.write)
        raw = os.path.join(self.tmp, "entry")
        with open(raw, "wb") as f:
            entry(f.write)
        tarred = os.path.join(self.tmp, "big.tar.gz")
        with tarfile.open(tarred, "w:gz") as t:
            t.add(raw, arcname="inbox/cur/1:2,S")
        os.remove(raw)
        for archive in (zipped, tarred):
            with self.subTest(os.path.basename(archive)):
                store = os.path.join(self.tmp, "store-" + os.path.basename(archive))
                rc, out, err, peak = ferry_measured(["import", "archive", archive, "--store", store, "--json"])
                self.assertEqual(rc, 0, err)
                self.assertLess(peak, PEAK_LIMIT_MB)
                self.assertEqual(json.loads(out)["imported"], 1)
                cur = os.path.join(store, "inbox", "cur")
                self.assertEqual([file_digest(os.path.join(cur, n)) for n in os.listdir(cur)], [wanted])

    def test_files_left_out_are_named(self):
        # Pegasus Mail: a new-mail file of no bytes.
        pmail = os.path.join(self.tmp, "pmail")
        write(os.path.join(pmail, "a.cnm"), b"Subject: a\n\nbody\n")
        write(os.path.join(pmail, "empty.cnm"), b"")
        proc = ferry("import", "pmail", pmail, "--store", self.store, "--json")
        self.assertEqual(json.loads(proc.stdout)["imported"], 1)
        self.assertIn(("Skipped %s: it holds no message" % os.path.join(pmail, "empty.cnm")).encode(), proc.stderr)

        # An archive: files at its root and directly in a folder are no messages of the
        # layout, and each is named; the store's own files beside them are not.
        archive = os.path.join(self.tmp, "box.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("inbox/cur/1:2,S", b"Subject: in cur\n\nbody\n")
            z.writestr("inbox/stray", b"Subject: beside cur\n\nbody\n")
            z.writestr("inbox/.ferry-flags", b"")
            z.writestr("README", b"not mail\n")
        proc = ferry("import", "archive", archive, "--store", self.store, "--json")
        self.assertEqual(json.loads(proc.stdout)["imported"], 1)
        log = proc.stderr.decode()
        for shown in ("/inbox/stray", "/README"):
            self.assertIn("Skipped %s in %s: only the files in a folder's cur and new are messages." % (shown, archive),
                          log)
        self.assertNotIn(".ferry-flags in", log)

    def test_folder_names_with_control_characters(self):
        box = os.path.join(self.tmp, "a\tb.mbox")
        write(box, b"From a\nSubject: x\n\nbody\n")
        ferry("import", "mbox", box, "--store", self.store)
        shown = ferry("folders", "--store", self.store).stdout
        self.assertIn(b"MBOX-a?b (1)", shown)
        self.assertNotIn(b"\t", shown)


if __name__ == "__main__":
    unittest.main()
