// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/StoreImporter/ferrycellar_export.h>

#include <Ferry/StoreClient/collection.h>
#include <Ferry/StoreClient/imapsettings.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Cellar {
class Backend;
}

namespace Ferry {

class FilterInfo;

// One host's use of a mail store for a command or a run, the same for every host:
// opens the store, refuses a source that overlaps it, keeps one import at a time,
// owns the run's scratch space and write-back, finds or makes the folder a run goes
// into, counts what the store took, and makes it durable at the end.
//
// A session makes its store the one every store job talks to while it is open.
//
// The store is a maildir tree on disk, or an IMAP server (a destination the session
// reaches over the network): then there is no directory to check sources against or to
// lock, the server keeps its own order, and what the store took is told message by
// message as the server answers (Cellar::Backend::Receipt).
class FERRYCELLAR_EXPORT StoreSession
{
public:
    struct Totals {
        qint64 stored = 0;
        qint64 refused = 0;
        int foldersWritten = 0;
    };

    struct FolderEntry {
        QString name;
        int depth = 0;     // 0 for a child of the root
        int messages = -1; // -1 when it cannot be told
    };

    // The store a host uses when the user names none: $FERRY_STORE, else "ferry/mail"
    // in the user's data folder.
    static QString defaultStorePath();
    // The kinds of store a session can open by name (Cellar::backendKinds()).
    static QStringList backendNames();
    // The layouts of the folder tree a maildir store can be made with: "skiff" (the
    // default), "maildir++" (the IMAP servers'), "fs" (nested directories).
    static QStringList layoutNames();
    // `path` as it will be once created: its nearest existing ancestor resolved
    // through its links, the rest appended.
    static QString resolvedPath(const QString& path);
    // `word` (a path, say) as a shell reads it back: as it is when it holds nothing but
    // the characters of ordinary file names, else in single quotes. For the commands a
    // host shows the user.
    static QString shellQuoted(const QString& word);

    enum class Mode {
        Import, // reads and writes the store
        DryRun, // reads it, and keeps what would be written to itself (Cellar::DryRunBackend):
                // the store is never made, written to or locked
    };

    // A session on the store at `rootPath`, of the kind `backendName`, laid out as
    // `layout` (one of layoutNames(); empty for the store's own, or the default for a
    // new store). Touches nothing.
    explicit StoreSession(const QString& rootPath, const QString& backendName = QStringLiteral("maildir"),
                          Mode mode = Mode::Import, const QString& layout = QString());
    // A session on an IMAP server. Touches nothing.
    explicit StoreSession(const Cellar::ImapSettings& server, Mode mode = Mode::Import);
    ~StoreSession();

    // The store's root as resolved when the session was made; for a server, its address
    // (without any secret).
    QString rootPath() const { return mRootPath; }
    // Whether the store is a server rather than a directory.
    bool isRemote() const { return mRemote; }
    // Opens (and where needed creates) the store. False, with the reason (a store laid
    // out otherwise than asked for among them).
    bool open(QString* error);
    bool isOpen() const { return mOpen; }
    // The layout of the open store's folder tree, one of layoutNames().
    QString layout() const;
    // How to read the store with other mail programs, for its layout: the Dovecot
    // mail_location that opens it (or one of its folders), and the mutt command for a
    // folder (the first the run wrote to, else the root). One sentence a line; none
    // for a dry run.
    QStringList howToOpen() const;

    // False, with the reason, when `source` is the store, lies inside it or holds it:
    // a walk of it would read what the run writes.
    bool checkSource(const QString& source, QString* error) const;

    // Makes this the only import into the store until the session ends, so that two
    // runs never test for duplicates against each other's half-written folders. While
    // another run holds the store, `waiting` is called once and `stopped` is asked
    // every tenth of a second; false when stopped (with no reason) or on failure.
    // A dry run waits for an import that holds the store, and makes no lock file.
    bool lockForImport(const std::function<bool()>& stopped, const std::function<void()>& waiting,
                       QString* error);

    Cellar::Collection rootCollection() const;
    // The folder at `path` ("a/b") below the root, each missing level made, found as
    // the importer finds the folders of a filter. Invalid, with the reason, on failure.
    Cellar::Collection folder(const QString& path, QString* error);

    // While a run goes on: the files the store writes are written back to disk as it
    // goes, on a thread of the store's own (only those files, nothing else of their
    // file system).
    void beginRun();
    // After a run: everything it wrote made durable, the files, then their folders.
    // False, with the reason (a write-back that failed during the run included).
    bool endRun(QString* error);

    // What the store took since it was opened.
    Totals totals() const;
    // The whole folder tree below the root, depth first, names in order; with `below`
    // ("a/b"), the tree below that folder, which must exist.
    bool listFolders(QList<FolderEntry>* folders, QString* error, const QString& below = QString()) const;

    std::shared_ptr<Cellar::Backend> backend() const { return mBackend; }

private:
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    class FERRYCELLAR_NO_EXPORT Private;
    const QString mRootPath;
    const bool mRemote = false;
    std::shared_ptr<Cellar::Backend> mBackend;
    std::unique_ptr<Private> d;
    bool mOpen = false;
    Mode mMode = Mode::Import;
};

} // namespace Ferry
