#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""`ferry` under a German locale: what a terminal user reads of its commands — the
filters, an import with its log and closing line, the store's folders, the refusals —
holds no English word left untranslated (the list in
tests/data/translation/english-words.txt)."""
import locale
import os
import re
import subprocess
import tempfile
import unittest

FERRY = os.environ.get("FERRY", "ferry")
SOURCE_DIR = os.environ.get("FERRY_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
WORDS = os.path.join(SOURCE_DIR, "tests", "data", "translation", "english-words.txt")

MBOX = (b"From a@example.org Mon Jan  1 00:00:00 2024\nSubject: eins\n\nText\n\n"
        b"From a@example.org Mon Jan  1 00:00:00 2024\nSubject: zwei\n\nText\n")


def english_words():
    words, names = set(), []
    with open(WORDS, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("~"):
                names.append(line[1:])
            elif line and not line.startswith("#"):
                words.add(line)
    return words, names


WORD_SET, NAMES = english_words()


def english_in(text):
    """The English words of `text`; paths, file names, options and what is quoted as
    typed ('ferry help') are data, not text."""
    for name in NAMES:
        text = text.replace(name, "")
    text = re.sub(r"'[^'\n]*'", "", text)
    # A command of the help's list, at the head of its line, is typed as it stands.
    text = re.sub(r"^\s+(?:import|migrate|detect|filters|folders|help)\b", "", text)
    # So is one after the program's name ("Aufruf: ferry folders ...").
    text = re.sub(r"\bferry (?:import|migrate|detect|filters|folders|help)\b", "ferry", text)
    found = []
    for token in text.split():
        if "/" in token or "@" in token or re.search(r"\w\.\w", token) or token.lstrip("[(").startswith("-"):
            continue
        # Words in capitals are the help's placeholders (SOURCE, DIR) and variables.
        found += [w.lower() for w in re.findall(r"[^\W\d_][\w'’-]*", token)
                  if w.lower() in WORD_SET and not (len(w) > 1 and w.isupper())]
    return found


class GermanCommandLineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The locale must exist, or the C library quietly stays English.
        try:
            locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
        except locale.Error:
            raise AssertionError("the locale de_DE.UTF-8 is not installed here: tools/install-deps.sh makes it")
        finally:
            locale.setlocale(locale.LC_ALL, "C.UTF-8")

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ferry-german-test.")
        self.addCleanup(self.tmp.cleanup)
        self.home = os.path.join(self.tmp.name, "home")
        os.mkdir(self.home)
        self.store = os.path.join(self.tmp.name, "store")
        self.mbox = os.path.join(self.tmp.name, "posteingang.mbox")
        with open(self.mbox, "wb") as f:
            f.write(MBOX)

    def ferry(self, *args):
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   LC_ALL="de_DE.UTF-8", LANG="de_DE.UTF-8")
        env.pop("LANGUAGE", None)
        proc = subprocess.run([FERRY, *args], capture_output=True, env=env)
        return proc.returncode, proc.stdout.decode() + proc.stderr.decode()

    def test_every_command_speaks_german(self):
        runs = [
            (["filters"], 0),
            (["import", "mbox", self.mbox, "--store", self.store], 0),
            (["import", "mbox", self.mbox, "--store", self.store, "--remove-duplicates"], 0),
            (["import", "mbox", self.mbox, "--store", self.store, "--dry-run"], 0),
            (["folders", "--store", self.store], 0),
            (["import", "mbox", os.path.join(self.tmp.name, "fehlt.mbox"), "--store", self.store], 1),
            (["imprt"], 2),
            (["import", "mbx", self.mbox], 2),
            (["--help"], 0),
            (["help", "import"], 0),
            (["import", "--help"], 0),
            (["migrate", "--help"], 0),
            (["folders", "--help"], 0),
            (["detect"], 0),
            # The IMAP store's refusal of an address, through the command line.
            (["folders", "--imap", "imap://nutzer:geheim@example.org"], 2),
        ]
        problems = []
        for args, status in runs:
            with self.subTest(args=args):
                rc, output = self.ferry(*args)
                self.assertEqual(rc, status, output)
                self.assertTrue(output.strip(), args)
                for line in output.splitlines():
                    english = english_in(line)
                    if english:
                        problems.append(f"ferry {' '.join(args)}: {line!r} ({', '.join(english)})")
        self.assertEqual(problems, [], "\n" + "\n".join(problems))

    def test_detect_speaks_german(self):
        """What `ferry detect` lists: a profile (the default one marked), and a program
        without a filter."""
        profile = os.path.join(self.home, ".thunderbird", "ab12.arbeit", "Mail", "Local Folders")
        os.makedirs(profile)
        with open(os.path.join(profile, "Inbox"), "wb") as f:
            f.write(MBOX)
        with open(os.path.join(self.home, ".thunderbird", "profiles.ini"), "w", encoding="utf-8") as f:
            f.write("[Profile0]\nName=arbeit\nPath=ab12.arbeit\nDefault=1\n")
        os.makedirs(os.path.join(self.home, ".config", "geary"))
        rc, output = self.ferry("detect")
        self.assertEqual(rc, 0, output)
        self.assertIn("Profil arbeit (Standard): ", output)
        self.assertIn("(kein Filter)", output)
        self.assertEqual([(line, english_in(line)) for line in output.splitlines() if english_in(line)], [])

    def test_the_check_finds_english(self):
        for text, english in [
            ("2 Nachrichten in 1 Ordner von /tmp/the/store importiert", []),
            ("Imported 2 messages into 1 folders", ["imported", "messages", "into", "folders"]),
            ("siehe 'ferry help' oder --remove-duplicates", []),
            ("unknown command (see 'ferry help')", ["unknown", "command", "see"]),
            ("  folders [--store DIR]   Zeigt den Ordnerbaum", []),
            ("Ordner von The Bat! importieren", []),
            ("Aufruf: ferry folders [--json] folders", ["folders"]),
        ]:
            with self.subTest(text=text):
                self.assertEqual(english_in(text), english)


if __name__ == "__main__":
    unittest.main()
