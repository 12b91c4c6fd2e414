#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""The end-to-end tests of test_cli_imap.py that every server passes, into Cyrus: a
second implementation, whose user folders live below INBOX with "." between levels,
so that the IMAP store is not tuned to one server."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cyrus  # noqa: E402
from test_cli_imap import ImapServerTests, PASSWORD  # noqa: E402


class CyrusTests(ImapServerTests, unittest.TestCase):
    folder_prefix = "INBOX."
    separator = "."
    # Cyrus refuses a header line it finds invalid (one of unmunged.mbox.txt).
    refused_by_server = 1

    def start_server(self):
        return cyrus.Cyrus(tls=True, password=PASSWORD + "-server").start()


if __name__ == "__main__":
    unittest.main()
