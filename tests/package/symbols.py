#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The symbols each shared library exports, against the lists kept in symbols/.

An export is a decision: a class or function that leaves a library (a new filter, a
helper that lost its place inside) changes a list, and the change is reviewed with
the code. The package test checks the installed libraries:

    symbols.py check tests/package/symbols PREFIX/lib/libferry.so.0 ...

and after a deliberate change the lists are written anew from a build:

    cmake --build build --target ferry-update-symbols

A list is named after its library (libferry.txt for libferry.so.0) and holds the
demangled names `nm -D --defined-only` shows, one a line, sorted, of this project's
own namespaces and classes only: what the compiler exports of the standard library
and Qt templates, and what a sanitizer build adds, is not ours to decide.
"""
import os
import re
import subprocess
import sys

# vtables, type information and thunks name the class they belong to after a prefix.
PREFIX = re.compile(r'^(?:vtable for |typeinfo for |typeinfo name for |VTT for |construction vtable for '
                    r'|non-virtual thunk to |virtual thunk to |guard variable for )')
OURS = re.compile(r'^(?:(?:Ferry|Cellar|Mosaic|Tarn[A-Za-z]*)::|(?:FERRY|CELLAR|TARN|MOSAIC)[A-Z_]*\()')
LINE = re.compile(r'^[0-9a-fA-F]+ ([A-Za-z]) (.+)$')


def qualified_name(symbol):
    """The name a symbol belongs to: an instance of a function template is shown with
    its return type first ("Ferry::X& std::vector<Ferry::X>::emplace_back<...>(...)"),
    and that type says nothing of whose the function is."""
    depth = 0
    for i, c in enumerate(symbol):
        if c in '<(':
            if c == '(' and depth == 0:
                name = symbol[:i]
                break
            depth += 1
        elif c in '>)':
            depth -= 1
    else:
        name = symbol
    if name.endswith('>'):
        depth = 0
        for i in range(len(name) - 1, -1, -1):
            c = name[i]
            if c in '>)':
                depth += 1
            elif c in '<(':
                depth -= 1
            elif c == ' ' and depth == 0:
                return name[i + 1:]
    return name


def list_name(library):
    base = os.path.basename(library)
    return base[:base.index('.so')] + '.txt'


def exported(library):
    out = subprocess.run(['nm', '-DC', '--defined-only', library], check=True, capture_output=True,
                         text=True).stdout
    names = set()
    for line in out.splitlines():
        m = LINE.match(line)
        # Inline variables and the statics of inline functions (type u) are emitted
        # wherever the optimiser leaves a use of them: a list of them would differ
        # between a debug and a release build.
        if m and m.group(1) != 'u' and OURS.match(qualified_name(PREFIX.sub('', m.group(2)))):
            names.add(m.group(2))
    return sorted(names)


def read_list(path):
    with open(path, encoding='utf-8') as f:
        return [l.rstrip('\n') for l in f if l.strip() and not l.startswith('#')]


def header(library):
    return (f'# What {list_name(library)[:-4]} exports of its own (see ../symbols.py).\n'
            '# Regenerate after a deliberate change: cmake --build build --target ferry-update-symbols\n')


def main(argv):
    if len(argv) < 3 or argv[0] not in ('check', 'update'):
        print(__doc__, file=sys.stderr)
        return 2
    mode, list_dir, libraries = argv[0], argv[1], argv[2:]
    lists = {list_name(l): l for l in libraries}
    failed = False
    for name, library in sorted(lists.items()):
        path = os.path.join(list_dir, name)
        now = exported(library)
        if mode == 'update':
            with open(path, 'w', encoding='utf-8') as f:
                f.write(header(library) + ''.join(s + '\n' for s in now))
            continue
        if not os.path.exists(path):
            print(f'{library}: no list {path}; a new shared library needs one', file=sys.stderr)
            failed = True
            continue
        kept = read_list(path)
        added = sorted(set(now) - set(kept))
        gone = sorted(set(kept) - set(now))
        if added or gone:
            failed = True
            print(f'{library} differs from {path}:', file=sys.stderr)
            for s in added:
                print(f'  exported, not listed: {s}', file=sys.stderr)
            for s in gone:
                print(f'  listed, not exported: {s}', file=sys.stderr)
    for name in sorted(os.listdir(list_dir)):
        if name.endswith('.txt') and name not in lists:
            if mode == 'update':
                os.remove(os.path.join(list_dir, name))
            else:
                print(f'{os.path.join(list_dir, name)}: no such library is installed', file=sys.stderr)
                failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
