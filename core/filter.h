// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QString>

#include <memory>

class QDir;

namespace Ferry {

class FilterImporterBase;
class FilterInfo;
class MessageStatus;

// Base of every import filter. A filter asks the user for a source, walks it, and
// hands each message to the importer; it reports progress and problems through the
// FilterInfo relay. The relay and the importer are borrowed, never owned.
class FERRY_EXPORT Filter
{
public:
    Filter(const QString& name, const QString& author, const QString& info);
    virtual ~Filter();

    // Runs one complete import; returns when done or stopped.
    virtual void import() = 0;

    QString name() const;
    QString author() const;
    QString info() const;
    void setName(const QString& name);
    void setAuthor(const QString& author);
    void setInfo(const QString& info);

    QString mailDir() const;
    void setMailDir(const QString& mailDir);

    void setFilterImporter(FilterImporterBase* importer);
    FilterImporterBase* filterImporter() const;

    // Stores the relay, then does what clear() does. Set the importer first.
    void setFilterInfo(FilterInfo* info);
    // Null, with a debug line, when no relay was set.
    FilterInfo* filterInfo() const;

    // Resets the importer's per-run knowledge and empties the mail directory.
    void clear();

    // Forwards to the importer; false when there is none.
    bool importMessage(const QString& folderPath, const QString& messageFile, bool duplicateCheck,
                       const MessageStatus& status);
    void clearCountDuplicate();
    // The importer's duplicate count, or -1 when there is no importer.
    int countDuplicates() const;

    // Number of directories below `dir` at any depth (`dir` itself not counted). Hidden
    // directories count only with `includeHidden`. Symbolic links to directories count
    // as directories, but a link back into the walk's own ancestry is not followed.
    static int countDirectory(const QDir& dir, bool includeHidden);

private:
    Q_DISABLE_COPY(Filter)
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
