// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include "backend.h"
#include "maildirformat.h"

#include <QString>

#include <memory>
#include <optional>

namespace Cellar {

// The store on disk: a tree of maildir folders in one of the layouts of
// MaildirFormat::Layout, which the store keeps in its root. By default, the store's own:
//
//   <root>/                 the root folder, itself a maildir (cur/, new/, tmp/)
//   <root>/<A>/             a child folder A of the root, a maildir
//   <root>/.<A>.directory/  the children of A, each a maildir, and so on down
//
// or the IMAP servers' (<root>/.A.B) or nested directories (<root>/A/B).
//
// Folder names are spelt reversibly on disk (see maildirformat.h), so any name comes
// back exactly and none can reach outside the root. A message is written to tmp/ and
// renamed into cur/ as "<unique>:2,<letters>" once complete, so no partial message is
// ever visible; flags without a maildir letter go to the folder's ".ferry-flags" file.
// Nothing is flushed to disk per message: sync() makes a run's writes durable in one pass.
//
// A run may ask for a scratch directory inside the root's tmp/ for its message files.
// A message whose item names such a file as its source (Item::sourceFile) is stored by
// a hard link to that file, not by writing its bytes anew, once the file is found to be
// a plain file of the payload's size with no other name. Files anywhere else (a user's
// own message file above all) are always copied, so no stored message shares its data
// with a file outside the store.
class STORECLIENT_EXPORT MaildirBackend : public Backend
{
public:
    // `layout`: the layout a new store is made with, and the one an existing store
    // must have; none takes the store's own (Skiff for a new one).
    explicit MaildirBackend(const QString& rootPath,
                            std::optional<MaildirFormat::Layout> layout = std::nullopt);
    // Syncs what is still pending (a warning on failure; call sync() to hear of it).
    ~MaildirBackend() override;

    // Creates the root maildir when missing, and notes its layout in it. Fails, with a
    // reason naming the path, when the root is a file or cannot be written, or when its
    // folders are in another layout than the one asked for (a store that holds no
    // folder and no message yet takes the one asked for).
    bool open(QString* error) override;
    // The layout in force; valid after open().
    MaildirFormat::Layout layout() const;
    // Whether a folder name met since open() is spelt with escapes that the IMAP
    // servers undo only with their list escape plugin (a "." in a maildir++ name).
    bool hasServerEscapes() const;
    // The same, creating nothing: a missing root is an empty store.
    bool openReadOnly(QString* error) override;
    // The digests of the messages in cur/ and new/, named by their file names; with a
    // `size`, only files of that size are read.
    bool visitDigests(const Collection& collection, qint64 size,
                      const std::function<void(const QString& remoteId, const QByteArray& sha256)>& visit,
                      QString* error) override;
    // By the file's unique part, whatever letters it carries now, in cur/ or new/.
    bool containsItem(const Collection& collection, const QString& remoteId, bool* contains, QString* error) override;
    // RunStateDirectory in the root.
    QString stateDirectory(bool create, QString* error) override;

    // Valid after open(); its name is the root directory's name.
    Collection rootCollection() const override;
    // Everything written since the last sync made durable in one pass: one syncfs of
    // each file system the store's folders are on, where the system has it, else an
    // fsync of every file written and then of every directory that got new entries.
    bool sync(QString* error) override;
    // Starts the write-back of the store's own files, a batch every little while; it
    // only asks the system to begin writing them, so that sync() finds little left.
    void beginBackgroundWriteback() override;
    // A new, empty directory of this backend's own for message files, on the store's
    // file system, removed with everything in it when the backend goes; the same one on
    // every call. Directories left by runs that ended without cleaning up are removed
    // first. Empty (with a reason) when it cannot be made.
    QString scratchDirectory(QString* error) override;

    // The folder's maildir directory; empty for a folder this backend has not seen.
    QString pathOf(const Collection& collection) const;

    bool listChildren(const Collection& parent, QList<Collection>* children, QString* error) override;
    bool createChild(const Collection& parent, const QString& name, Collection* created, QString* error) override;
    bool listItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                   QList<Item>* items, QString* error) override;
    bool visitItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                    bool withFlags, const std::function<void(const Item&)>& visit, QString* error) override;
    // Stores nothing once the store has a fault(); a failure is told apart as the
    // store's or the message's by checkWritable().
    bool storeItem(const Collection& collection, const Item& item, Item* stored, QString* error) override;
    // A block written to an unnamed file where the run's message files go.
    QString checkWritable() override;
    int itemCount(const Collection& collection) const override;

private:
    class STORECLIENT_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Cellar
