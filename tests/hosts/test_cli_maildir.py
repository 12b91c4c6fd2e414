#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""End-to-end tests of `ferry import maildir|evolution3|balsa|archive`: trees and
archives made by other tools in, a real store out, compared message by message and
flag by flag. Fixtures are written with Python's mailbox module."""
import glob
import mailbox
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

FERRY = os.environ.get("FERRY", "ferry")
CORPORA = os.path.join(os.environ.get("FERRY_CORPORA_DIR", ""), "mbox")

LETTER_FLAGS = {"D": "\\Draft", "F": "\\Flagged", "P": "$Forwarded", "R": "\\Answered", "S": "\\Seen", "T": "\\Deleted"}
# Flags the store derives from a message's content, whatever the source said.
CONTENT_FLAGS = {"$HasAttachment", "$Signed", "$Encrypted", "$HasInvitation"}


def ferry(*args, rc=0):
    proc = subprocess.run([FERRY, *args], capture_output=True)
    if rc is not None and proc.returncode != rc:
        raise AssertionError(f"ferry {' '.join(map(str, args))} exited {proc.returncode}, wanted {rc}\n"
                             f"stdout: {proc.stdout.decode(errors='replace')}\n"
                             f"stderr: {proc.stderr.decode(errors='replace')}")
    return proc


def store_name(directory, entry):
    """A folder's name as the store spells it on disk: %XX escapes, cut long names
    completed from .ferry-name."""
    if "%~" in entry:
        try:
            with open(os.path.join(directory, entry, ".ferry-name"), "rb") as f:
                return f.read().decode()
        except OSError:
            pass
    return re.sub(rb"%([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), entry.encode()).decode()


def store_flags(folder_dir):
    flags = {}
    try:
        with open(os.path.join(folder_dir, ".ferry-flags"), "rb") as f:
            for line in f.read().decode().splitlines():
                parts = line.split(" ")
                flags[parts[0]] = {re.sub(r"%([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), p)
                                   for p in parts[1:] if p}
    except OSError:
        pass
    return flags


def store_tree(root):
    """Folder path ("A/B") -> sorted list of (message bytes, flags) for every folder of
    the store below `root` (a store root, or a folder's maildir)."""
    tree = {}

    def messages(folder_dir):
        extra = store_flags(folder_dir)
        out = []
        for sub in ("cur", "new"):
            d = os.path.join(folder_dir, sub)
            if not os.path.isdir(d):
                continue
            for name in os.listdir(d):
                with open(os.path.join(d, name), "rb") as f:
                    data = f.read()
                unique, _, info = name.partition(":2,")
                flags = {LETTER_FLAGS[c] for c in info if c in LETTER_FLAGS} | extra.get(unique, set())
                out.append((data, tuple(sorted(flags - CONTENT_FLAGS))))
        return sorted(out)

    def walk(children_dir, prefix):
        for entry in sorted(os.listdir(children_dir)):
            path = os.path.join(children_dir, entry)
            if entry.startswith(".") or entry in ("cur", "new", "tmp") or not os.path.isdir(path):
                continue
            folder = prefix + store_name(children_dir, entry)
            tree[folder] = messages(path)
            container = os.path.join(children_dir, "." + entry + ".directory")
            if os.path.isdir(container):
                walk(container, folder + "/")

    if os.path.isdir(os.path.join(root, "cur")):
        tree[""] = messages(root)
    walk(root, "")
    return tree


def subtree(tree, prefix):
    return {k[len(prefix) + 1:] if k != prefix else "": v for k, v in tree.items()
            if k == prefix or k.startswith(prefix + "/")}


def snapshot(root):
    """Every path below `root` with its kind, size, modification time and bytes."""
    out = {}
    for top, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(top, name)
            st = os.lstat(path)
            data = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    data = f.read()
            out[os.path.relpath(path, root)] = (st.st_mode, st.st_size, st.st_mtime_ns, data)
    return out


def make_message(subject, flags="", subdir="cur", body="body\n"):
    m = mailbox.MaildirMessage()
    m["Subject"] = subject
    m["Message-ID"] = f"<{subject}@test>"
    m.set_payload(body)
    m.set_subdir(subdir)
    if flags:
        m.set_flags(flags)
    return m


class MaildirCli(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ferry-maildir-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def test_python_maildir_tree_with_flags(self):
        """Every message byte for byte, every letter of its name as a flag, new/ in its
        folder, subfolders of subfolders."""
        md = mailbox.Maildir(self.path("src"), create=True)
        md.add(make_message("unseen", subdir="new"))
        md.add(make_message("all", "DFPRST"))
        work = md.add_folder("Work")
        work.add(make_message("flagged", "FS"))
        work.add_folder("Deep").add(make_message("deep", "T"))
        before = snapshot(self.path("src"))
        ferry("import", "maildir", self.path("src"), "--store", self.path("store"))
        tree = store_tree(self.path("store"))
        self.assertEqual(sorted(tree), ["", "Skiff-Import", "Skiff-Import/Work", "Skiff-Import/Work/Deep"])
        root = tree["Skiff-Import"]
        self.assertEqual([flags for _, flags in root],
                         [("$Forwarded", "\\Answered", "\\Deleted", "\\Draft", "\\Flagged", "\\Seen"), ()])
        self.assertEqual(tree["Skiff-Import/Work"][0][1], ("\\Flagged", "\\Seen"))
        self.assertEqual(tree["Skiff-Import/Work/Deep"][0][1], ("\\Deleted",))
        source_files = []
        for sub in ("cur", "new"):
            for name in os.listdir(self.path("src", sub)):
                with open(self.path("src", sub, name), "rb") as f:
                    source_files.append(f.read())
        self.assertEqual(sorted(data for data, _ in root), sorted(source_files))
        # The source is never changed: nothing moved out of new/, nothing touched.
        self.assertEqual(snapshot(self.path("src")), before)

    def test_evolution3_and_balsa(self):
        md = mailbox.Maildir(self.path("evo"), create=True)
        md.add(make_message("inbox", "S"))
        md.add_folder("Work.Projects").add(make_message("proj", "R"))
        ferry("import", "evolution3", self.path("evo"), "--store", self.path("store"))
        tree = store_tree(self.path("store"))
        self.assertEqual(tree["Evolution-Import"][0][1], ("\\Seen",))
        self.assertEqual(tree["Evolution-Import/Work/Projects"][0][1], ("\\Answered",))

        os.makedirs(self.path("balsa"))
        mbox = mailbox.mbox(self.path("balsa", "outbox"))
        for s in ("one", "two"):
            msg = mailbox.mboxMessage()
            msg["Subject"] = s
            msg.set_payload("x\n")
            mbox.add(msg)
        mbox.close()
        mailbox.Maildir(self.path("balsa", "lists"), create=True).add(make_message("list", "S"))
        ferry("import", "balsa", self.path("balsa"), "--store", self.path("store"))
        tree = store_tree(self.path("store"))
        self.assertEqual(len(tree["Balsa-Import/outbox"]), 2)
        self.assertEqual(tree["Balsa-Import/lists"][0][1], ("\\Seen",))

    def test_source_overlapping_store_is_refused(self):
        ferry("import", "maildir", self.tmp, "--store", self.path("inner"), rc=2)

    def build_store(self):
        """A store written by ferry: a mail corpus, and a maildir tree whose folder names
        need escaping and whose flags need the flags file."""
        corpus = sorted(glob.glob(os.path.join(CORPORA, "*.mbox"))) + sorted(glob.glob(os.path.join(CORPORA, "*.txt")))
        if not corpus:
            self.fail("no mail corpus at " + CORPORA)
        ferry("import", "mbox", *corpus, "--store", self.path("a"), rc=None)
        md = mailbox.Maildir(self.path("odd"), create=True)
        os.makedirs(self.path("odd", "named"))
        for i, name in enumerate(["100%", "%41", ".hidden", "new", "%" * 100 + "x" * 100, "caf\u00e9"]):
            folder = mailbox.Maildir(self.path("odd", "named", name), create=True)
            folder.add(make_message(f"odd{i}", "DS" if i % 2 else "F"))
        ferry("import", "maildir", self.path("odd"), "--store", self.path("a"))
        return store_tree(self.path("a"))

    def test_store_round_trip(self):
        """A store, exported as tar.gz, zip or the directory itself and imported again,
        comes back folder by folder, message by message, flag by flag."""
        original = self.build_store()
        self.assertIn("Skiff-Import/named/" + "%" * 100 + "x" * 100, original)
        self.assertIn("Skiff-Import/named/100%", original)

        ferry("import", "maildir", self.path("a"), "--store", self.path("b"))
        self.assertEqual(subtree(store_tree(self.path("b")), "Skiff-Import"), original)

        with tarfile.open(self.path("a.tar.gz"), "w:gz") as tar:
            tar.add(self.path("a"), arcname=".")
        ferry("import", "archive", self.path("a.tar.gz"), "--store", self.path("c"))
        self.assertEqual(store_tree(self.path("c")), original)

        with zipfile.ZipFile(self.path("a.zip"), "w") as z:
            for top, dirs, files in os.walk(self.path("a")):
                for f in files:
                    full = os.path.join(top, f)
                    z.write(full, os.path.join("a", os.path.relpath(full, self.path("a"))))
        ferry("import", "archive", self.path("a.zip"), "--store", self.path("d"))
        self.assertEqual(subtree(store_tree(self.path("d")), "a"), original)


if __name__ == "__main__":
    unittest.main()
