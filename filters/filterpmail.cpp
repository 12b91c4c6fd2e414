// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterpmail.h"

#include "binaryreader.h"
#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "messagestatus.h"
#include "oereader_p.h"
#include "pmailreader_p.h"
#include "progress.h"
#include "receiveddate.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Ferry {

namespace {

// Imports a Pegasus Mail directory in three passes: single new messages, mail folders, and
// mbox-like "UNIX" folders. importMails lists the directory once into entries, and
// parseFolderMatrix reads the folder tree before the passes begin, because folderName needs it to
// place a folder file. processFiles goes through the same listing for each kind and calls the
// matching import method through a member pointer. Without a usable tree, folders are named by
// their own names and the import goes on. The walk belongs to importMails and is lent to Private
// for one run.
const QString NewMessagesFolder = QStringLiteral("PegasusMail-Import/New Messages");
const QString UnixFolderPrefix = QStringLiteral("PegasusMail-Import/");

QString folderPrefix()
{
    return i18nc("define folder name when we will import pegasus mail", "PegasusMail-Import");
}

enum class Kind { NewMessage, MailFolder, UnixMailFolder, Other };

// Goes by the extension alone, in any letter case. "hierarch.pm" and the ".pmg" companions come
// out as Other, so they are neither counted nor imported as mail.
Kind kindOf(const QString& name)
{
    if (name.endsWith(QLatin1String(".cnm"), Qt::CaseInsensitive)) {
        return Kind::NewMessage;
    }
    if (name.endsWith(QLatin1String(".pmm"), Qt::CaseInsensitive)) {
        return Kind::MailFolder;
    }
    if (name.endsWith(QLatin1String(".mbx"), Qt::CaseInsensitive)) {
        return Kind::UnixMailFolder;
    }
    return Kind::Other;
}

} // namespace

class FilterPMail::Private
{
public:
    explicit Private(FilterPMail* q)
        : q(q)
    {
    }

    void processFiles(Kind kind, void (Private::*work)(const SourceEntry&));
    void importNewMessage(const SourceEntry& file);
    void importMailFolder(const SourceEntry& file);
    void importUnixMailFolder(const SourceEntry& file);
    // Missing is an ordinary case and logged as information, while Failed adds an error line. Both
    // leave folderParsed false.
    enum class Structure { Parsed, Missing, Failed };
    Structure parseFolderMatrix();
    // The folder below the prefix for a folder file's header: its path in the folder
    // tree, or its own name (the file's name when it has none).
    QString folderName(const PmailFolderHeader& header, const SourceEntry& file);
    bool open(const SourceEntry& file, QFile& source);

    FilterPMail* const q;
    SourceWalk* walk = nullptr;
    // parseFolderMatrix and importUnixMailFolder search this list and hold pointers into it, so it
    // must not change while they run.
    QList<SourceEntry> entries; // the mail directory's listing
    QList<PmailFolderRow> folderMatrix;
    // True only when the tree was read in this run; folderName does not consult folderMatrix
    // otherwise.
    bool folderParsed = false;
    int currentFile = 0;
    // Counted with the same test that processFiles applies, so that currentFile ends at this
    // number when all passes run through.
    int totalFiles = 0;
};

// Refuses anything but a regular file before trying to open it, since opening a pipe, for
// instance, could block. The callers just return on false or use a fallback.
bool FilterPMail::Private::open(const SourceEntry& file, QFile& source)
{
    const QString shown = SourceTree::displayName(file.nativePath);
    if (file.kind != SourceEntry::Kind::File) {
        walk->reportUnopenable(i18n("%1 is not a regular file", shown), shown);
        return false;
    }
    return walk->openMailbox(file.nativePath, source, shown);
}

// Runs `work` on each listed file of one kind. The progress counters go on from one call to the
// next, so the three passes share one overall percentage.
void FilterPMail::Private::processFiles(Kind kind, void (Private::*work)(const SourceEntry&))
{
    FilterInfo* info = q->filterInfo();
    // Keeps the later passes from starting once an earlier one was cancelled.
    if (info->shouldTerminate()) {
        return;
    }
    for (const SourceEntry& entry : std::as_const(entries)) {
        // Only directories are dropped by type. Entries that are no regular files reach the import
        // methods, which report them.
        if (entry.kind == SourceEntry::Kind::Directory || kindOf(entry.name) != kind) {
            continue;
        }
        info->setFrom(entry.name);
        info->setTo(QString());
        // Removes the "Message n" text that importUnixMailFolder may have left for the file
        // before.
        info->setCurrent(QString());
        info->setCurrent(-1);
        (this->*work)(entry);
        // Counts the file whether or not its import worked. With 2 messages, 3 folders and 1
        // ".mbx" file, the ".mbx" file is number 6 of 6.
        ++currentFile;
        info->setOverall(Progress::filePercent(currentFile, totalFiles));
        info->setCurrent(100);
        if (walk->shouldStop()) {
            break;
        }
    }
}

// The whole file is one message, so it is handed over as it is, and into one fixed folder without
// a look at the folder tree.
void FilterPMail::Private::importNewMessage(const SourceEntry& file)
{
    q->filterInfo()->setTo(NewMessagesFolder);
    const QString shown = SourceTree::displayName(file.nativePath);
    if (file.kind != SourceEntry::Kind::File) {
        walk->delivery().reportFailedSource(i18n("%1 is not a regular file and was not imported.", shown));
        return;
    }
    walk->deliverFile(file, NewMessagesFolder, MessageStatus());
}

// Looks the header's id up in the folder tree and falls back on the folder's own name if there is
// no tree or the id is not in it.
QString FilterPMail::Private::folderName(const PmailFolderHeader& header, const SourceEntry& file)
{
    // Worked out first because both fallbacks use it. A file "Work.pmm" whose header has no name
    // gives "Work".
    const QString ownName =
        oeSafeFolderName(header.name.isEmpty() ? QFileInfo(file.name).completeBaseName() : header.name);
    if (!folderParsed) {
        return ownName;
    }
    bool traced = true;
    // An empty path that is not traced means that the id was not found. A path that is not empty
    // but not traced is as much as is known of the way up; it is still used, and the log says so.
    const QString path = pmailFolderPath(folderMatrix, header.id, &traced);
    if (path.isEmpty() && !traced) {
        q->filterInfo()->addErrorLogEntry(
            i18n("The folder %1 of %2 is not in the folder structure; its messages go to the folder %3.", header.id,
                 file.name, ownName));
        return ownName;
    }
    if (!traced) {
        q->filterInfo()->addErrorLogEntry(
            i18n("The folder of %1 cannot be traced to the top of the folder tree; its messages go to %2.", file.name,
                 path));
    }
    return path;
}

// Places the file by its header, then copies out message by message the ranges that PmmReader
// finds.
void FilterPMail::Private::importMailFolder(const SourceEntry& file)
{
    FilterInfo* info = q->filterInfo();
    QFile source;
    if (!open(file, source)) {
        return;
    }
    const QString shown = SourceTree::displayName(file.nativePath);
    BinaryReader reader(&source);
    // Checked before the header is read, so that its fields are not taken from bytes the file does
    // not have.
    if (reader.size() < PmmHeaderSize) {
        walk->delivery().reportFailedSource(
            i18n("%1 is too short to be a mail folder (%2 bytes) and was skipped.", shown, QString::number(reader.size())));
        return;
    }
    const PmailFolderHeader header = readPmmHeader(reader);
    const QString target = SourceWalk::folderPath(folderPrefix() + QLatin1Char('/') + folderName(header, file));
    info->setTo(target);
    info->addInfoLogEntry(i18n("Importing %1", QLatin1String("../") + header.name));

    MessageMetadata metadata;
    // The time of the folder file, shared by all its messages.
    metadata.sourceFileTime = ReceivedDate::ofFile(source.handle());
    PmmReader folder(reader);
    qint64 begin = 0;
    qint64 end = 0;
    int message = 0;
    // `end` lies one past the last byte: a message from 100 to 350 has 250 bytes to copy.
    while (folder.next(&begin, &end)) {
        info->setCurrent(Progress::filePercent(begin, reader.size()));
        MessageDelivery& delivery = walk->delivery();
        // Asked before begin, so a stop leaves no message half written.
        if (delivery.shouldStop()) {
            return;
        }
        ++message;
        const QString label = i18n("message %1 of %2", message, shown);
        // May be null. The copy is then left out, but the commit below still runs unless a failed
        // read cut the data off.
        QIODevice* out = delivery.begin();
        // A message that runs to where a failed read ended the data has lost its end.
        if ((out && reader.copyTo(begin, end - begin, out) != end - begin)
            || (reader.readFailed() && end >= reader.size())) {
            delivery.reportCutShort(label, source.errorString());
            // Passes over the commit, so a message without its end is reported and not stored.
            continue;
        }
        delivery.commit(target, metadata, label);
    }
    // Reports the file as a whole, once, after the loop. A failed read can also end the loop
    // without cutting a message short, and would go unnoticed otherwise.
    if (reader.readFailed()) {
        walk->delivery().reportUnreadable(shown, reader.size(), source.errorString());
    }
}

// Takes the folder's name and id from a companion file next to the mailbox, and the messages from
// the mailbox itself.
void FilterPMail::Private::importUnixMailFolder(const SourceEntry& file)
{
    FilterInfo* info = q->filterInfo();
    const QString shown = SourceTree::displayName(file.nativePath);
    // The companion has the folder's name with the extension "pmg", in any case.
    const QString wanted = file.name.left(file.name.size() - 3) + QLatin1String("pmg");
    // processFiles has made sure that the name ends in ".mbx", so cutting three characters leaves
    // the dot: "Work.MBX" is paired with "Work.pmg" as well as "WORK.PMG".
    const SourceEntry* companion = nullptr;
    for (const SourceEntry& entry : std::as_const(entries)) {
        if (entry.kind == SourceEntry::Kind::File && entry.name.compare(wanted, Qt::CaseInsensitive) == 0) {
            companion = &entry;
            break;
        }
    }
    PmailFolderHeader header;
    QString target = UnixFolderPrefix;
    QFile companionFile;
    if (companion && open(*companion, companionFile)) {
        BinaryReader reader(&companionFile);
        header = readPmgHeader(reader);
        companionFile.close();
        // Given the mailbox and not the companion, so that log lines and a name taken from the
        // file refer to the mailbox.
        target += folderName(header, file);
    } else {
        header.name = QFileInfo(file.name).completeBaseName();
        target += oeSafeFolderName(header.name);
        // A companion that is there but could not be opened has already been dealt with in open,
        // so only a missing one is reported here.
        if (!companion) {
            walk->delivery().reportFailedSource(
                i18n("The companion file %1 of %2 is missing; its messages go to the folder %3.", wanted, shown, target));
        }
    }
    target = SourceWalk::folderPath(target);
    info->setTo(target);

    QFile source;
    // The folder name is settled by now, but nothing is stored in it if the mailbox cannot be
    // opened.
    if (!open(file, source)) {
        return;
    }
    info->addInfoLogEntry(i18n("Importing %1", QLatin1String("../") + header.name));
    const qint64 size = source.size();
    // The first line is the first message's separator; every later one separates two
    // messages and belongs to neither.
    MailboxSplitter splitter(&source, MailboxSplitter::Policy());
    int message = 0;
    walk->delivery().deliverMailbox(splitter, source, target, shown, [&](MailboxSplitter& cut) {
        info->setCurrent(i18n("Message %1", ++message));
        info->setCurrent(Progress::filePercent(cut.position(), size));
    });
}

// Fills folderMatrix from "hierarch.pm", found in the listing in any letter case. The result tells
// importMails whether the rows may be used.
FilterPMail::Private::Structure FilterPMail::Private::parseFolderMatrix()
{
    FilterInfo* info = q->filterInfo();
    qCDebug(FERRY_LOG) << "Start parsing the foldermatrix.";
    info->addInfoLogEntry(i18n("Parsing the folder structure..."));
    // Each run reads the structure anew; rows of an earlier run would be found first.
    folderMatrix.clear();
    const SourceEntry* file = nullptr;
    for (const SourceEntry& entry : std::as_const(entries)) {
        if (entry.name.compare(QLatin1String("hierarch.pm"), Qt::CaseInsensitive) == 0) {
            file = &entry;
            break;
        }
    }
    if (!file) {
        // A directory without a folder tree: every folder is named by its own name.
        info->addInfoLogEntry(i18n("There is no folder structure file %1; folders are named by their own names.",
                                   q->mailDir() + QLatin1String("/hierarch.pm")));
        return Structure::Missing;
    }
    QFile source;
    if (!open(*file, source)) {
        return Structure::Failed;
    }
    const QString shown = SourceTree::displayName(file->nativePath);
    // The whole file is read into memory below, so its size is limited first.
    if (source.size() > MaxHierarchySize) {
        info->addErrorLogEntry(i18n("%1 is too large to be a folder structure file.", shown));
        return Structure::Failed;
    }
    int badLine = 0;
    // Rows that a failed parse may leave behind are not used, because importMails then keeps
    // folderParsed false.
    if (!parsePmailHierarchy(source.readAll(), &folderMatrix, &badLine)) {
        info->addErrorLogEntry(i18n("Line %1 of %2 has more than five columns.", badLine, shown));
        return Structure::Failed;
    }
    return Structure::Parsed;
}

FilterPMail::FilterPMail()
    : Filter(i18n("Import Folders From Pegasus-Mail"),
             QStringLiteral("Ferry developers"),
             i18n("<p>Select the Pegasus-Mail directory on your system (containing *.CNM, *.PMM and *.MBX files). "
                  "On many systems this is stored in C:\\pmail\\mail or C:\\pmail\\mail\\admin</p>"
                  "<p><b>Note:</b> Since it is possible to recreate the folder structure, the folders will be stored "
                  "under: \"PegasusMail-Import\".</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterPMail::~FilterPMail() = default;

void FilterPMail::import()
{
    importMails(
        FileDialogs::instance()->getExistingDirectory(nullptr, QString(), QDir::homePath(), QFileDialog::ShowDirsOnly));
}

void FilterPMail::importMails(const QString& maildir)
{
    FilterInfo* info = filterInfo();
    SourceWalk walk(this);
    if (!walk.beginDirectory(maildir)) {
        return;
    }
    d->walk = &walk;
    info->addInfoLogEntry(i18n("Counting files..."));
    // Files listed by an earlier run must not be counted or imported again.
    d->entries.clear();
    walk.list(walk.root(), &d->entries);
    d->currentFile = 0;
    d->totalFiles = 0;
    for (const SourceEntry& entry : std::as_const(d->entries)) {
        if (entry.kind != SourceEntry::Kind::Directory && kindOf(entry.name) != Kind::Other) {
            ++d->totalFiles;
        }
    }
    qCDebug(FERRY_LOG) << "Count is" << d->totalFiles;

    // Has to come after the listing, which it searches, and before the passes, which need
    // folderParsed.
    const Private::Structure structure = d->parseFolderMatrix();
    d->folderParsed = structure == Private::Structure::Parsed;
    if (structure == Private::Structure::Failed) {
        info->addErrorLogEntry(i18n("Cannot parse the folder structure; continuing import without subfolder support."));
    }
    info->addInfoLogEntry(i18n("Importing new mail files ('.cnm')..."));
    d->processFiles(Kind::NewMessage, &Private::importNewMessage);
    info->addInfoLogEntry(i18n("Importing mail folders ('.pmm')..."));
    d->processFiles(Kind::MailFolder, &Private::importMailFolder);
    info->addInfoLogEntry(i18n("Importing 'UNIX' mail folders ('.mbx')..."));
    d->processFiles(Kind::UnixMailFolder, &Private::importUnixMailFolder);
    // The passes are done and the walk is about to go out of scope, so the borrowed pointer is
    // dropped.
    d->walk = nullptr;

    walk.finishRun(mailDir());
    clearCountDuplicate();
    walk.endProgress();
}

} // namespace Ferry
