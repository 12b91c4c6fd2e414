#pragma once

#include <collection.h>

#include <QString>

#include <cstdio>
#include <functional>
#include <memory>

namespace Cellar {
class MaildirBackend;
}

// The host's view of the on-disk store for one command: opens it, finds or makes
// the folder given with --into, syncs what the run wrote, and prints the tree.
class StoreSession
{
public:
    struct Figures {
        qint64 stored = 0;
        qint64 refused = 0;
        int foldersWritten = 0;
    };

    explicit StoreSession(const QString& rootPath);
    ~StoreSession();

    bool open(QString* error);
    // Makes this the only import into the store until the session ends, so that two
    // runs never test for duplicates against each other's half-written folders. While
    // another run holds the store, `waiting` is called once and `stopped` is asked
    // every tenth of a second; false when stopped (no error then) or on failure.
    bool lockForImport(const std::function<bool()>& stopped, const std::function<void()>& waiting,
                       QString* error);
    Cellar::Collection rootCollection() const;
    // The folder at `path` ("a/b") below the root, created where missing.
    Cellar::Collection folder(const QString& path, QString* error);
    bool sync(QString* error);
    // A directory inside the store for the run's message files (removed when the
    // session ends); the store takes messages from there by a link, not a copy.
    QString scratchDirectory(QString* error);
    Figures figures() const;
    void printTree(FILE* out);

private:
    const QString mRootPath;
    std::shared_ptr<Cellar::MaildirBackend> mBackend;
    int mLock = -1;
};
