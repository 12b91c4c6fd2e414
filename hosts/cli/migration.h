// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// `ferry migrate PLAN`: many mailboxes moved in one go, each row of a plan by a `ferry
// import` of its own, so that a row that crashes stops that row and nothing else.
//
// A plan has one row per mailbox, in CSV (a first line naming the columns) or in JSON
// Lines (one object a line; a file whose first character that is not white space is
// "{"). Columns, or keys:
//   filter         the filter id (ferry filters)
//   source         the file or directory to import
//   destination    a store directory, or an IMAP address imap[s]://USER@HOST[:PORT][/FOLDER]
//   password_file  for an IMAP destination: the file whose first line is the password
//                  (without it the row's import reads $FERRY_IMAP_PASSWORD)
//   into           optional: the folder to import below
// Blank lines, and in CSV lines starting with "#", are skipped.
struct MigrationRow {
    int number = 0; // 1 for the first row of the plan
    QString filter;
    QString source;
    QString destination;
    QString passwordFile;
    QString into;
};

// Reads a plan; false, with the reason (naming the line), when it cannot be read or a
// row lacks a filter, a source or a destination.
bool readMigrationPlan(const QString& path, QList<MigrationRow>* rows, QString* error);

struct MigrationOptions {
    QString program;        // the ferry to run each row with
    int jobs = 1;           // rows at once
    int shard = 1;          // this machine's share: the rows shard, shard + shards, ...
    int shards = 1;
    bool resume = false;    // run only the rows not finished well by an earlier run
    bool json = false;      // each row's and the total summary as one JSON object
    QString stateDirectory; // where each row's outcome and log are kept
    QStringList importArguments; // given to every row's import (--remove-duplicates, ...)
    QStringList imapArguments;   // given to the imports into an IMAP server (--ca-file, ...)
};

// Runs the rows of this shard, at most `jobs` at once, and prints a line per row as it
// ends and a total. The exit status: 0 when every row of the shard succeeded, 1 when
// one did not, 130 when stopped by Ctrl-C (every running row is asked to stop after
// the message in hand).
int runMigration(const QList<MigrationRow>& rows, const MigrationOptions& options);
