#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""Writes a realistic mbox for the benchmarks.

  genmbox.py OUT --messages N [--target-mb MB] [--attachment-every K] [--seed S]

Messages have the usual header block (Received chains, From, To, Subject with
encoded words now and then, Date, Message-ID, MIME headers, Status/X-Status on
some), quoted-printable or 8-bit text bodies of varying length, "From " lines in
bodies quoted as ">From ", and every K-th message a base64 attachment. Body sizes
are scaled so that the file lands near --target-mb.
"""
import argparse
import base64
import random

WORDS = ("the of and to in is that it was for on are as with his they at be this from have or by one had "
         "not but what all were when we there can an your which their said if do will each about how up out "
         "them then she many some so these would other into has more her two like him see time could no make "
         "than first been its who now people my made over did down only way find use may water long little "
         "very after words called just where most know get through back much go good new write our used me "
         "man too any day same right look think also around another came come work three word must because "
         "does part even place well such here take why things help put years different away again off went "
         "old number great tell men say small every found still between name should home big give air line "
         "set own under read last never us left end along while might next sound below saw something thought "
         "both few those always looked show large often together asked house don't world going want school "
         "important until form food keep children feet land side without boy once animals life enough took "
         "sometimes four head above kind began almost live page got earth need far hand high year mother "
         "light parts country father let night following picture being study second eyes soon times story "
         "boys since white days ever paper hard near sentence better best across during today others sure "
         "means knew it's try told young miles sun ways thing whole hear example heard several change answer "
         "room sea against top turned learn point city play toward five using himself usually Grüße café "
         "naïve façade über résumé").split()

NAMES = ["Alice Liddell", "Bob Marley", "Carol Danvers", "Dave Bowman", "Eve Moneypenny", "Frank Poole",
         "Grace Hopper", "Heinz Müller", "Inès Dubois", "José Ramírez", "Kåre Ødegård", "Lena Søndergaard"]
LISTS = ["dev@lists.example.org", "users@lists.example.net", "announce@example.com"]


def address(rng):
    name = rng.choice(NAMES)
    local = name.split()[0].lower().encode("ascii", "ignore").decode() or "user"
    return name, f"{local}{rng.randint(1, 999)}@example.{rng.choice(['org', 'net', 'com'])}"


def encoded_word(text):
    return "=?UTF-8?B?" + base64.b64encode(text.encode()).decode() + "?="


def paragraph(rng, words):
    out, line = [], []
    for _ in range(words):
        line.append(rng.choice(WORDS))
        if sum(len(w) + 1 for w in line) > 68:
            out.append(" ".join(line))
            line = []
    if line:
        out.append(" ".join(line))
    return out


def message(rng, index, body_words, attachment):
    name, addr = address(rng)
    to = rng.choice(LISTS)
    day = 1 + index % 28
    date = f"Mon, {day:02d} Mar 2021 {index % 24:02d}:{index % 60:02d}:{(index * 7) % 60:02d} +0100"
    subject = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 9)))
    if rng.random() < 0.2:
        subject = encoded_word(subject + " – Grüße")
    lines = [f"From {addr} Mon Mar {day:2d} {index % 24:02d}:{index % 60:02d}:00 2021"]
    for hop in range(rng.randint(1, 4)):
        lines.append(f"Received: from mx{hop}.example.net (mx{hop}.example.net [192.0.2.{hop + 1}])")
        lines.append(f"\tby mail.example.org with ESMTPS id {rng.getrandbits(48):012x}; {date}")
    lines += [
        f"Message-ID: <{index}.{rng.getrandbits(40):010x}@example.org>",
        f"Date: {date}",
        f"From: {encoded_word(name) if not name.isascii() else name} <{addr}>",
        f"To: {to}",
        f"Subject: {subject}",
        "MIME-Version: 1.0",
    ]
    if rng.random() < 0.5:
        lines.append("Status: RO")
        if rng.random() < 0.3:
            lines.append("X-Status: A")
    body = []
    for _ in range(max(1, body_words // 60)):
        body += paragraph(rng, 60) + [""]
    if rng.random() < 0.05:
        body.insert(1, ">From the archives, as quoted")
    if attachment:
        boundary = f"=_{rng.getrandbits(64):016x}"
        lines += [f'Content-Type: multipart/mixed; boundary="{boundary}"', ""]
        lines += ["This is a multi-part message in MIME format.", "", f"--{boundary}",
                  "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit", ""]
        lines += body
        blob = rng.randbytes(rng.randint(20_000, 80_000))
        encoded = base64.encodebytes(blob).decode().rstrip("\n").split("\n")
        lines += [f"--{boundary}", 'Content-Type: application/octet-stream; name="data.bin"',
                  "Content-Transfer-Encoding: base64", 'Content-Disposition: attachment; filename="data.bin"', ""]
        lines += encoded + [f"--{boundary}--", ""]
    else:
        lines += ["Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit", ""] + body
    return ("\n".join(lines) + "\n").encode()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--messages", type=int, default=20000)
    ap.add_argument("--target-mb", type=float, default=0)
    ap.add_argument("--attachment-every", type=int, default=10)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    words = 900
    if args.target_mb:
        # An attachment averages about 67 KB of base64; text runs about 6.3 bytes a word.
        per_message = args.target_mb * 1e6 / args.messages
        attach = 67_000 / args.attachment_every if args.attachment_every else 0
        words = max(60, int((per_message - 900 - attach) / 6.3))
    total = 0
    with open(args.out, "wb") as f:
        for i in range(args.messages):
            attachment = args.attachment_every and i % args.attachment_every == args.attachment_every - 1
            data = message(rng, i, rng.randint(words // 2, words * 3 // 2), attachment)
            f.write(data)
            total += len(data)
    print(f"wrote {args.out}: {args.messages} messages, {total / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
