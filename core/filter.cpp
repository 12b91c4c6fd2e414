// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filter.h"

#include "ferry_debug.h"
#include "filterimporterbase.h"
#include "filterinfo.h"


#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace Ferry {

// Holds the state a concrete import filter keeps between calls and passes its message and
// duplicate calls on to the importer, with a plain refusal or no effect when none is installed.
// Importer and relay are bare pointers that are not deleted here, so both must stay alive while
// the filter uses them. Installing the relay also resets the run state, so the importer has to be
// in place before it and the mail directory set after it. The directory count uses none of this
// state: a recursive helper walks the tree and carries the set of directories it is inside.
class Filter::Private
{
public:
    QString name;
    QString author;
    QString info;
    QString mailDir;
    FilterImporterBase* filterImporter = nullptr;
    FilterInfo* filterInfo = nullptr;
};

Filter::Filter(const QString& name, const QString& author, const QString& info)
    : d(std::make_unique<Private>())
{
    d->name = name;
    d->author = author;
    d->info = info;
}

Filter::~Filter() = default;

QString Filter::name() const { return d->name; }
QString Filter::author() const { return d->author; }
QString Filter::info() const { return d->info; }
void Filter::setName(const QString& name) { d->name = name; }
void Filter::setAuthor(const QString& author) { d->author = author; }
void Filter::setInfo(const QString& info) { d->info = info; }
QString Filter::mailDir() const { return d->mailDir; }
void Filter::setMailDir(const QString& mailDir) { d->mailDir = mailDir; }

void Filter::setFilterImporter(FilterImporterBase* importer)
{
    d->filterImporter = importer;
}

FilterImporterBase* Filter::filterImporter() const
{
    return d->filterImporter;
}

void Filter::setFilterInfo(FilterInfo* info)
{
    d->filterInfo = info;
    clear();
}

FilterInfo* Filter::filterInfo() const
{
    if (!d->filterInfo) {
        qCDebug(FERRY_LOG) << " filterInfo must never be null. You forgot to create a filterinfo";
    }
    return d->filterInfo;
}

void Filter::clear()
{
    if (d->filterImporter) {
        d->filterImporter->clear();
    }
    d->mailDir.clear();
}

bool Filter::importMessage(const QString& folderPath, const QString& messageFile, bool duplicateCheck,
                           const MessageStatus& status)
{
    if (!d->filterImporter) {
        return false;
    }
    return d->filterImporter->importMessage(folderPath, messageFile, duplicateCheck, status);
}

void Filter::clearCountDuplicate()
{
    if (d->filterImporter) {
        d->filterImporter->clearCountDuplicate();
    }
}

int Filter::countDuplicates() const
{
    return d->filterImporter ? d->filterImporter->countDuplicates() : -1;
}

namespace {

// `ancestry` holds the canonical paths from the root of the walk down to `dir`, not every
// directory seen. Two sibling links to one directory are therefore both walked: with b holding x,
// and c a link to b, the count is 4 (b, x, c, x).
int countDirectoryBelow(const QDir& dir, bool includeHidden, QSet<QString>& ancestry)
{
    QDir listing(dir);
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (includeHidden) {
        listing.setNameFilters({QStringLiteral("*")});
        filters |= QDir::Hidden;
    } else {
        // Takes only names whose first character is not a dot.
        listing.setNameFilters({QStringLiteral("[^.]*")});
    }
    listing.setFilter(filters);
    listing.setSorting(QDir::Name);

    int count = 0;
    const QStringList entries = listing.entryList();
    for (const QString& entry : entries) {
        if (entry == QLatin1String(".") || entry == QLatin1String("..")) {
            continue;
        }
        const QString path = dir.filePath(entry);
        // Counted before the link check, so a link that is not entered still counts once.
        ++count;
        // A link that leads back to a directory on the way down would be walked
        // for ever; it counts as one directory and is not entered.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        // The canonical path is empty when the entry no longer resolves, for instance because it
        // was removed after the listing; there is nothing to enter then.
        if (canonical.isEmpty() || ancestry.contains(canonical)) {
            continue;
        }
        ancestry.insert(canonical);
        count += countDirectoryBelow(QDir(path), includeHidden, ancestry);
        // Taken out on the way back up, so that a later sibling leading to the same directory is
        // still walked.
        ancestry.remove(canonical);
    }
    return count;
}

} // namespace

int Filter::countDirectory(const QDir& dir, bool includeHidden)
{
    QSet<QString> ancestry;
    // The root goes in first, so that a link below it that leads back to it is not entered.
    const QString self = QFileInfo(dir.path()).canonicalFilePath();
    if (!self.isEmpty()) {
        ancestry.insert(self);
    }
    return countDirectoryBelow(dir, includeHidden, ancestry);
}

} // namespace Ferry
