#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The manual pages against the sources: each page has the sections a reader looks
for, groff reads it without a warning, and its ENVIRONMENT section names every
variable that the program or the libraries under it read.

    manpages.py SOURCE_DIR

A variable counts as read where the sources ask for it by name (getenv, qgetenv,
qEnvironmentVariable...) and where they use what a variable decides: the home and
temporary folders, the XDG folders behind QStandardPaths, and gettext's language.
"""
import os
import re
import subprocess
import sys

LIBRARIES = ['core', 'filters', 'widgets', 'storeimporter', 'storeclient', 'tarn', 'mosaic', 'platform']
PAGES = {
    'hosts/cli/ferry.1': ['hosts/cli'],
    'hosts/assistant/ferry-assistant.1': ['hosts/assistant'],
}
SECTIONS = ['NAME', 'SYNOPSIS', 'DESCRIPTION', 'FILES', 'ENVIRONMENT', 'SEE ALSO']

BY_NAME = re.compile(r'\b(?:secure_getenv|getenv|qgetenv|qEnvironmentVariable(?:IsSet|IsEmpty|IntValue)?)'
                     r'\(\s*"([A-Za-z_][A-Za-z0-9_]*)"')
# What a call depends on, and the variables behind it.
IMPLIED = [
    (re.compile(r'QDir::homePath\b'), ['HOME']),
    (re.compile(r'QDir::tempPath\b'), ['TMPDIR']),
    (re.compile(r'QStandardPaths::(?:Generic|App)DataLocation\b|QStandardPaths::AppLocalDataLocation\b'),
     ['XDG_DATA_HOME']),
    (re.compile(r'QStandardPaths::(?:Generic|App)?ConfigLocation\b'), ['XDG_CONFIG_HOME']),
    (re.compile(r'QStandardPaths::(?:Generic)?CacheLocation\b'), ['XDG_CACHE_HOME']),
    (re.compile(r'QStandardPaths::RuntimeLocation\b'), ['XDG_RUNTIME_DIR']),
    (re.compile(r'\bd?n?gettext\(|\bbindtextdomain\('), ['LANGUAGE', 'LC_ALL', 'LC_MESSAGES', 'LANG']),
]


def variables_read(root, folders):
    found = {}
    for folder in folders:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith(('.cpp', '.h', '.c')):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for variable in BY_NAME.findall(text):
                    found.setdefault(variable, os.path.relpath(path, root))
                for pattern, variables in IMPLIED:
                    if pattern.search(text):
                        for variable in variables:
                            found.setdefault(variable, os.path.relpath(path, root))
    return found


def sections(page):
    """Section name to its text."""
    out, current = {}, None
    for line in page.splitlines():
        m = re.match(r'^\.SH\s+"?([^"]+?)"?\s*$', line)
        if m:
            current = m.group(1)
            out[current] = ''
        elif current:
            out[current] += line + '\n'
    return out


def main():
    root = sys.argv[1]
    problems = []
    for page_path, host in PAGES.items():
        full = os.path.join(root, page_path)
        with open(full, encoding='utf-8') as f:
            page = f.read()
        parts = sections(page)
        for section in SECTIONS:
            if section not in parts:
                problems.append(f'{page_path}: no {section} section')
        groff = subprocess.run(['groff', '-man', '-Tutf8', '-ww', '-z', full], capture_output=True, text=True)
        if groff.returncode != 0 or groff.stderr:
            problems.append(f'{page_path}: groff says: {groff.stderr.strip()}')
        # Names in the page are written with escaped hyphens and underscores as they are.
        environment = parts.get('ENVIRONMENT', '').replace('\\-', '-')
        for variable, where in sorted(variables_read(root, LIBRARIES + host).items()):
            if not re.search(r'\b' + re.escape(variable) + r'\b', environment):
                problems.append(f'{page_path}: ENVIRONMENT does not name {variable} (read in {where})')
        others = [os.path.basename(p).rsplit('.', 1)[0] for p in PAGES if p != page_path]
        see_also = parts.get('SEE ALSO', '').replace('\\-', '-')
        for other in others:
            if other not in see_also:
                problems.append(f'{page_path}: SEE ALSO does not name {other}')
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
