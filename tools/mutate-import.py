#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""Runs `ferry import` on damaged copies of real-format files of every binary mail
format and checks that no message is lost without a word.

For each case a sound source tree is written by the fixture writers (or taken from the
committed fuzz seeds and the real mail under tests/data/corpora) and imported once as
it is. Then one of its binary files is damaged (one to four bytes changed, now and then
the file cut short) and the tree imported again into a fresh store, many times over.
A run fails the check when

  - ferry crashes (killed by a signal, or an exit status other than 0 and 1) or hangs;
  - a message is lost without a word (silent): the run exits 0 or writes no error line,
    and yet a message of the sound import is found nowhere in the store (by the lines
    it alone has) while fewer messages were imported or one is there twice, or, for
    the .dbx cases, whose header counts the messages, fewer messages are imported +
    failed than the sound file holds;
  - a damaged message is stored (corrupt): for the compressed archives, whose data
    carries CRCs, the store holds a message that the sound archive does not.

For the .dbx cases the table also counts the runs where imported + failed equals the
messages of the sound file (exact), exceeds it (over: the damaged index names more
entries than there were messages, each named as failed), falls short of it with error
lines (short: the count and the index both damaged, so that neither tells how many
there were) or cannot be known (unknown: the header is cut, or its count is more
than the file can hold, and the run says so).

The inputs of the runs that failed are kept (in --keep, or a temporary folder named at
the end); with --keep, those of the short and over runs too. The script exits 1 when a
run failed.

  tools/mutate-import.py                   short run (CI): 60 mutations per case
  tools/mutate-import.py --long            1,500 per case
  tools/mutate-import.py --runs N CASE...  N per case, only the cases named
  options: --build DIR (default build), --jobs N, --seed N, --keep DIR, --list
"""

import argparse
import concurrent.futures
import gzip
import io
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPORA = ROOT / "tests" / "data" / "corpora"
SEEDS = ROOT / "fuzz" / "corpus"
TIMEOUT = 120


# --- where the structure of a .dbx file lies, so that most damage lands there -------

def dbx_structure(data):
    """Byte ranges of the index nodes, records and data-block headers of a sound .dbx
    file, found by walking it as Outlook Express lays it out."""
    def u32(at):
        return struct.unpack_from("<I", data, at)[0] if at + 4 <= len(data) else 0

    ranges = []
    if len(data) < 0xE8:
        return ranges
    ranges.append((0xC4, 4))
    ranges.append((0xE4, 4))
    seen = set()
    todo = [u32(0xE4)]
    records = []
    while todo:
        node = todo.pop()
        if node in seen or node + 24 > len(data):
            continue
        seen.add(node)
        n = data[node + 17]
        ranges.append((node, 24 + 12 * n))
        if u32(node + 20):
            todo.append(u32(node + 8))
        for i in range(n):
            e = node + 24 + 12 * i
            records.append(u32(e))
            if u32(e + 8):
                todo.append(u32(e + 4))
    blocks = set()
    for r in records:
        if r + 12 > len(data):
            continue
        m = data[r + 10]
        ranges.append((r, 12 + 4 * m))
        for i in range(m):
            el = r + 12 + 4 * i
            kind, value = data[el], int.from_bytes(data[el + 1:el + 4], "little")
            first = value if kind == 0x84 else u32(r + 12 + 4 * m + value) if kind == 0x04 else 0
            if kind == 0x04:
                ranges.append((r + 12 + 4 * m + value, 4))
            while first and first not in blocks and first + 16 <= len(data):
                blocks.add(first)
                ranges.append((first, 16))
                first = u32(first + 12)
    return ranges


# --- the cases ------------------------------------------------------------------------

class Case:
    def __init__(self, name, filter_id, make, targets, counted, checked=False, source="."):
        self.name = name
        self.filter_id = filter_id
        self.make = make          # make(dir): writes the sound source tree into dir
        self.targets = targets    # files of the tree to damage, relative to it
        self.counted = counted    # the file counts its messages: imported + failed must not drop
        self.checked = checked    # its data is checked (CRCs): no damaged message may be stored
        self.source = source      # what `ferry import` is given, relative to the tree


def run_tool(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def cases(build):
    oegen = str(build / "tests" / "hosts" / "oefixturegen")
    mailgen = str(build / "tests" / "hosts" / "mailfixturegen")
    teaparty = str(CORPORA / "mbox" / "teaparty.mbox")
    out = []

    out.append(Case("oe-dbx-28", "oe",
                    lambda d: run_tool([oegen, "dbx", "28", str(d / "Inbox.dbx")]),
                    ["Inbox.dbx"], True))
    out.append(Case("oe-tree", "oe",
                    lambda d: run_tool([oegen, str(d), str(d.parent / (d.name + ".manifest"))]),
                    ["Inbox.dbx", "Folders.dbx", "Entwürfe.dbx", "Old.mbx"], False))
    for seed in sorted((SEEDS / "oe_dbx_mail").iterdir()):
        out.append(Case("oe-seed-" + seed.name, "oe",
                        lambda d, s=seed: shutil.copy(s, d / "Inbox.dbx"), ["Inbox.dbx"], True))
    for seed in sorted((SEEDS / "oe_mbx").iterdir()):
        out.append(Case("oe-mbx-seed-" + seed.name, "oe",
                        lambda d, s=seed: shutil.copy(s, d / "Old.mbx"), ["Old.mbx"], False))

    def from_mbox(sub):
        def make(d):
            scratch = Path(tempfile.mkdtemp(dir=d.parent))
            run_tool([mailgen, "from-mbox", teaparty, str(scratch)])
            shutil.copytree(scratch / sub, d, dirs_exist_ok=True)
            shutil.rmtree(scratch)
        return make

    def tree(kind):
        return lambda d: run_tool([mailgen, "tree", kind, str(d), str(d.parent / (d.name + ".manifest"))])

    out.append(Case("pmail-tree", "pmail", tree("pmail"), ["projects.pmm", "hierarch.pm", "unix.pmg"], False))
    out.append(Case("pmail-teaparty", "pmail", from_mbox("pmail"), ["inbox.pmm"], False))
    out.append(Case("thebat-tree", "thebat", tree("thebat"), ["Inbox/messages.tbb", "Inbox/Sub/messages.tbb"], False))
    out.append(Case("thebat-teaparty", "thebat", from_mbox("thebat"), ["Inbox/messages.tbb"], False))
    out.append(Case("sylpheed-marks", "sylpheed", tree("sylpheed"),
                    ["inbox/.sylpheed_mark", "work/2004/.sylpheed_mark"], False))
    out.append(Case("claws-marks", "claws", tree("claws"), ["inbox/.claws_mark", "work/2004/.claws_mark"], False))

    # Compressed archives, whose data carries CRCs: a message of theirs is stored whole
    # or not at all.
    def teaparty_messages():
        data = open(teaparty, "rb").read()
        return [b"From " + m for m in data.split(b"\nFrom ")[1:]] if data.startswith(b"From ") else []

    def maildir_archive(kind):
        def make(d):
            messages = [m.split(b"\n", 1)[1] for m in teaparty_messages()]
            if kind == "zip":
                with zipfile.ZipFile(d / "mail.zip", "w", compression=zipfile.ZIP_DEFLATED) as z:
                    for i, m in enumerate(messages):
                        z.writestr("inbox/cur/%d.teaparty:2,S" % i, m)
            else:
                with tarfile.open(d / "mail.tar.gz", "w:gz", format=tarfile.USTAR_FORMAT) as t:
                    for i, m in enumerate(messages):
                        info = tarfile.TarInfo("inbox/cur/%d.teaparty:2,S" % i)
                        info.size = len(m)
                        t.addfile(info, io.BytesIO(m))
        return make

    out.append(Case("archive-tar.gz", "archive", maildir_archive("tgz"), ["mail.tar.gz"], False, True, "mail.tar.gz"))
    out.append(Case("archive-zip", "archive", maildir_archive("zip"), ["mail.zip"], False, True, "mail.zip"))
    # Outlook's own files, from the corpus of real mail: a personal folder file of a
    # folder tree and one of a password set, and an item file.
    for name in ("outlook.pst", "password-protected.pst"):
        out.append(Case("pst-" + name.split(".")[0], "pst",
                        lambda d, n=name: shutil.copy(CORPORA / "pst" / n, d / n), [name], False, False, name))
    out.append(Case("msg-strangeDate", "msg",
                    lambda d: shutil.copy(CORPORA / "msg" / "strangeDate.msg", d / "item.msg"),
                    ["item.msg"], False, False, "item.msg"))

    # Apple Mail: each message a file of its own (.emlx), a byte count line before it and
    # its state after it.
    def applemail(d):
        plist = (b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
                 b'\t<key>date-received</key>\n\t<integer>%d</integer>\n'
                 b'\t<key>flags</key>\n\t<integer>%d</integer>\n</dict>\n</plist>\n')
        for i, m in enumerate(teaparty_messages()[:12]):
            m = m.split(b"\n", 1)[1]
            box = d / ("Inbox.mbox" if i < 8 else "Work.mbox") / "Messages"
            box.mkdir(parents=True, exist_ok=True)
            (box / ("%d.emlx" % (i + 1))).write_bytes(b"%d\n" % len(m) + m + plist % (1104537600 + i, i % 4))
    out.append(Case("applemail-tree", "applemail", applemail,
                    ["Inbox.mbox/Messages/%d.emlx" % i for i in range(1, 9)] + ["Work.mbox/Messages/9.emlx"], False))

    out.append(Case("mailman-txt.gz", "mailman",
                    lambda d: (d / "list.txt.gz").write_bytes(gzip.compress(open(teaparty, "rb").read())),
                    ["list.txt.gz"], False, True, "list.txt.gz"))
    return out


# --- one import and what it left -----------------------------------------------------

def store_contents(store):
    """The bytes of every message file in the store, one after the other, and how many
    message files repeat the bytes of another."""
    seen = set()
    twice = 0
    for path in Path(store).rglob("*"):
        if path.is_file() and path.parent.name in ("cur", "new"):
            data = path.read_bytes()
            twice += data in seen
            seen.add(data)
    return b"\n".join(seen), twice


def markers(store):
    """For each message of a sound import, its own lines (those that no other message
    of the store has): a message is present while any of them is found in the store,
    also inside another message (two messages run together when the mark between
    them is damaged). A message with fewer
    than two such lines is not followed, since one changed byte could hide it."""
    per_message = []
    for path in sorted(Path(store).rglob("*")):
        if path.is_file() and path.parent.name in ("cur", "new"):
            per_message.append({l.rstrip(b"\r") for l in path.read_bytes().split(b"\n") if len(l.strip()) >= 4})
    counts = {}
    for lines in per_message:
        for l in lines:
            counts[l] = counts.get(l, 0) + 1
    own = [{l for l in lines if counts[l] == 1} for lines in per_message]
    return [m for m in own if len(m) >= 2]


def ferry_import(ferry, filter_id, source, store):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
    env.pop("FERRY_STORE", None)
    try:
        p = subprocess.run([ferry, "import", filter_id, str(source), "--store", str(store), "--json"],
                           capture_output=True, timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return {"outcome": "hang"}
    result = {"rc": p.returncode}
    if p.returncode not in (0, 1):
        result["outcome"] = "crash"
        result["stderr"] = p.stderr.decode(errors="replace")[-2000:]
        return result
    try:
        result.update(json.loads(p.stdout))
    except ValueError:
        result["outcome"] = "crash"
        result["stderr"] = "no summary: " + p.stdout.decode(errors="replace")[-500:]
        return result
    result["outcome"] = "ok"
    return result


def damage(data, rng, hot, cut):
    data = bytearray(data)
    if cut and len(data) > 16 and rng.random() < 0.05:
        at = rng.randrange(16, len(data))
        return bytes(data[:at]), "cut at %d" % at, set(range(at, len(data)))
    changes = []
    for _ in range(rng.randint(1, 4)):
        if hot and rng.random() < 0.8:
            start, length = rng.choice(hot)
            at = min(start + rng.randrange(max(length, 1)), len(data) - 1)
        else:
            at = rng.randrange(16 if len(data) > 16 else 0, len(data))
        op = rng.random()
        if op < 0.4:
            data[at] = rng.randrange(256)
        elif op < 0.7:
            data[at] ^= 1 << rng.randrange(8)
        elif op < 0.8:
            data[at] = 0
        elif op < 0.9:
            data[at] = 0xFF
        else:
            data[at] = (data[at] + rng.choice((1, -1))) & 0xFF
        changes.append(at)
    return bytes(data), "bytes at " + ",".join(map(str, changes)), set(changes)


def stored_messages(store):
    return [p.read_bytes() for p in Path(store).rglob("*") if p.is_file() and p.parent.name in ("cur", "new")]


class Baseline:
    def __init__(self, result, store):
        self.total = result.get("imported", 0) + result.get("failed", 0)
        self.imported = result.get("imported", 0)
        self.markers = markers(store)
        self.twice = store_contents(store)[1]
        self.messages = set(stored_messages(store))


def count_unknown(result):
    """The run says that the file no longer tells how many messages it held: its
    header is cut, or its count is damaged along with the index."""
    return any("more than the file can hold" in e or "ends inside its header" in e for e in result.get("errors", []))


def untouched(markers, original, changed):
    """The marker lines that the damage left whole: a line of the damaged file that
    covers a changed byte no longer tells whether its message is there."""
    def whole(line):
        at = original.find(line)
        while at >= 0:
            if any(at <= c < at + len(line) for c in changed):
                return False
            at = original.find(line, at + 1)
        return True
    return [m for m in ({l for l in m if whole(l)} for m in markers) if m]


def check(case, base, result, store, original=b"", changed=()):
    """What one damaged run did: "crash", "hang", "silent" (a message lost without a
    word), "corrupt" (a damaged message stored), or for the cases that count their messages "exact", "over", "short" (fewer
    imported + failed than the sound file held, with error lines) or "unknown"; else
    "ok". Then the details."""
    if result["outcome"] != "ok":
        return result["outcome"], result.get("stderr", "")
    imported, failed = result.get("imported", 0), result.get("failed", 0)
    said = result["rc"] == 1 and bool(result.get("errors") or result.get("alerts"))
    if case.checked:
        damaged = sum(1 for m in stored_messages(store) if m not in base.messages)
        if damaged:
            return "corrupt", "%d messages stored that the archive does not hold" % damaged
    # A message whose own lines are all gone was lost, unless it was imported with
    # damaged bytes: then the count of messages stays, and no other message is there twice.
    everything, twice = store_contents(store)
    missing = sum(1 for m in untouched(base.markers, original, changed) if not any(l in everything for l in m))
    lost = missing and (imported < base.imported or twice > base.twice)
    if case.counted and imported + failed < base.total:
        lost = True
    if lost and not said:
        return "silent", "%d+%d of %d, %d missing" % (imported, failed, base.total, missing)
    if not case.counted:
        return "ok", ""
    detail = "%d+%d of %d" % (imported, failed, base.total)
    if imported + failed == base.total:
        return "exact", detail
    if imported + failed > base.total:
        return "over", detail
    return ("unknown" if count_unknown(result) else "short"), detail


FAULTS = ("silent", "corrupt", "crash", "hang")


def one_run(ferry, case, sound, base, index, seed, work, keep, keep_all):
    rng = random.Random("%d/%s/%d" % (seed, case.name, index))
    target = rng.choice(case.targets)
    original = (sound / target).read_bytes()
    hot = dbx_structure(original) if target.lower().endswith(".dbx") else []
    data, how, changed = damage(original, rng, hot, case.counted or case.checked)
    run_dir = Path(tempfile.mkdtemp(dir=work))
    try:
        source = run_dir / "source"
        shutil.copytree(sound, source)
        (source / target).write_bytes(data)
        result = ferry_import(ferry, case.filter_id, source / case.source, run_dir / "store")
        verdict, detail = check(case, base, result, run_dir / "store", original, changed)
        if verdict in FAULTS or (keep_all and verdict in ("short", "over")):
            kept = keep / ("%s-%s-%d" % (verdict, case.name, index))
            shutil.rmtree(kept, ignore_errors=True)
            shutil.copytree(source, kept / "source")
            (kept / "what.txt").write_text("%s: %s\n%s: %s\n%s\n" % (target, how, verdict, detail,
                                                                      json.dumps(result, indent=1)))
        return result, verdict
    finally:
        shutil.rmtree(run_dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cases", nargs="*")
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int)
    parser.add_argument("--long", action="store_true")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    ferry = str(build / "hosts" / "cli" / "ferry")
    runs = args.runs or (1500 if args.long else 60)

    chosen = cases(build)
    if args.list:
        print("\n".join(c.name for c in chosen))
        return 0
    if args.cases:
        chosen = [c for c in chosen if c.name in args.cases]
        if not chosen:
            parser.error("no such case; --list names them")

    work = Path(tempfile.mkdtemp(prefix="ferry-mutate-"))
    keep = Path(args.keep) if args.keep else work / "kept"
    keep.mkdir(parents=True, exist_ok=True)
    total_faults = 0
    columns = ("exact", "over", "short", "unknown") + FAULTS
    print("%-20s %5s %5s" % ("case", "runs", "exit1") + "".join(" %7s" % c for c in columns)
          + "  messages (imported)")
    try:
        for case in chosen:
            sound = work / ("sound-" + case.name)
            sound.mkdir()
            case.make(sound)
            base_result = ferry_import(ferry, case.filter_id, sound / case.source, work / ("store-" + case.name))
            if base_result["outcome"] != "ok":
                print("%s: the sound tree does not import: %s" % (case.name, base_result))
                total_faults += 1
                continue
            base = Baseline(base_result, work / ("store-" + case.name))
            stats = dict.fromkeys(("runs", "exit1", "ok") + columns, 0)
            with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
                futures = [pool.submit(one_run, ferry, case, sound, base, i, args.seed, work, keep, bool(args.keep))
                           for i in range(runs)]
                for f in futures:
                    result, verdict = f.result()
                    stats["runs"] += 1
                    stats["exit1"] += result.get("rc") == 1
                    stats[verdict] += 1
            total_faults += sum(stats[k] for k in FAULTS)
            print("%-20s %5d %5d" % (case.name, stats["runs"], stats["exit1"])
                  + "".join(" %7s" % (stats[c] if case.counted or c in FAULTS else "-") for c in columns)
                  + "  %d (%d)" % (base.total, base.imported))
            sys.stdout.flush()
    finally:
        for p in work.iterdir():
            if p != keep:
                shutil.rmtree(p, ignore_errors=True) if p.is_dir() else p.unlink()
        if any(keep.iterdir()):
            print("the inputs kept are in %s" % keep)
        elif keep.parent == work:
            keep.rmdir()
        if not any(work.iterdir()):
            work.rmdir()
    return 1 if total_faults else 0


if __name__ == "__main__":
    sys.exit(main())
