// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filteroe.h"

#include "binaryreader.h"
#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "messagestatus.h"
#include "oereader_p.h"
#include "progress.h"
#include "receiveddate.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

namespace Ferry {

namespace {
// Imports the Outlook Express mailbox files of one directory by running each through a reader that
// calls back into Private. importMails lists the directory, reads Folders.dbx first if there is
// one, so that its entries fill folderEntries, and then gives the other files to
// importMailboxFile, which tells their kind from the content and picks targetFolder. During a
// read, messageRecord keeps the index record until endMessage or messageFailed uses it up and
// moves the progress on. What a reader found damaged comes back as a report, which reportDamage
// turns into log lines and tallies. The walk lives on the stack of importMails, so the callbacks
// work only during a run.
const QString TopFolder = QStringLiteral("OE-Import/");
}

// Receives the reader's callbacks and holds the state of a run. Both endMessage and messageFailed
// advance messageNumber, so labels count damaged messages too: when the second of three messages
// fails, the last one is still named message 3.
class FilterOE::Private : public OeReaderClient
{
public:
    explicit Private(FilterOE* q)
        : q(q)
    {
    }

    void importMailboxFile(const SourceEntry& entry);
    void reportDamage(const QString& displayName, OeFileKind kind, const OeReadReport& report);

    bool shouldStop() override { return q->filterInfo()->shouldTerminate(); }
    // The header's count is what messageDone measures progress against, so the count of finished
    // messages starts again with it. It is taken as the file states it; reportDamage deals with a
    // count the file cannot hold.
    void dbxHeader(quint32 itemCount) override
    {
        mailsInFile = itemCount;
        mailsDone = 0;
    }
    QIODevice* beginMessage() override;
    void endMessage() override;
    void messageFailed(OeDamage damage) override;
    // The message in hand as the user sees it named, and its end.
    QString messageLabel() const { return i18n("message %1 of %2", messageNumber, fileShown); }
    void reportFailed(const QString& reason);
    void messageDone();
    // Entries are only collected here. They are searched once structureKnown is set, after
    // Folders.dbx has been read to its end.
    void folderEntry(const OeFolderEntry& entry) override { folderEntries.append(entry); }
    // The record applies to one message only: endMessage and messageFailed both clear hasRecord,
    // so that a message without a record cannot inherit the state of the one before it.
    void messageRecord(const OeRecordState& state) override
    {
        record = state;
        hasRecord = true;
    }

    FilterOE* const q;
    // For a mail file this must be set before the reader starts, because endMessage commits to it
    // while the file is still being read.
    QString targetFolder;
    bool readingFolderFile = false;
    // True only while readOe4Mailbox runs. It keeps messageDone from counting and makes endMessage
    // treat a blank record as empty, not damaged.
    bool readingOe4 = false;
    // True once Folders.dbx has given at least one entry. From then on mail files are looked up in
    // folderEntries, and a further folder file is passed over.
    bool structureKnown = false;
    QList<OeFolderEntry> folderEntries;
    qint64 mailsInFile = 0;
    qint64 mailsDone = 0;
    // These two add up the reports of all mail files of a run and serve the debug log only.
    int mails04 = 0;
    int mails84 = 0;
    // Borrowed from importMails and null outside a run; the callbacks use it unchecked.
    SourceWalk* walk = nullptr;
    QString fileShown; // the file in hand, for naming its messages
    QDateTime fileTime; // and its modification time
    int messageNumber = 0;
    // The index record of the message in hand, for a .dbx file.
    OeRecordState record;
    bool hasRecord = false;
};

// Gives the reader the delivery's device to write the message to. The target is not needed yet:
// endMessage names it when it commits.
QIODevice* FilterOE::Private::beginMessage()
{
    return walk->delivery().begin();
}

// Joins label and reason, as in "Could not import message 3 of Inbox.dbx (it holds no text)".
// messageNumber must have been advanced before, or the line would name the previous message.
void FilterOE::Private::reportFailed(const QString& reason)
{
    walk->delivery().reportFailedMessage(
        i18n("Could not import %1", i18nc("a message, and why it failed", "%1 (%2)", messageLabel(), reason)));
}

// Counts delivered and failed messages alike, so damaged ones do not hold the progress of the file
// back.
void FilterOE::Private::messageDone()
{
    if (!readingOe4) {
        ++mailsDone;
        q->filterInfo()->setCurrent(Progress::filePercent(mailsDone, mailsInFile));
    }
}

// Builds the metadata from the pending index record, if there is one, and commits what the reader
// has written since beginMessage.
void FilterOE::Private::endMessage()
{
    ++messageNumber;
    const OeRecordState state = hasRecord ? record : OeRecordState();
    hasRecord = false;
    // The index record's flags are Outlook Express's own record of the state; without
    // them (an Outlook Express 4 mailbox) the headers tell.
    MessageMetadata metadata;
    if (state.hasFlags) {
        metadata = MessageMetadata::fromStatus(oeStatusFromFlags(state.flags));
        // Set only together with flags from the index, so that a default status is not passed off
        // as a recorded one.
        metadata.statusRecorded = true;
    }
    // Taken over even when the record has no flags; without a record it is the value of a fresh
    // OeRecordState.
    metadata.received = state.received;
    metadata.sourceFileTime = fileTime;
    // The index of a .dbx file names this message, so one of nothing but line ends is a
    // damaged one. (An empty record of an Outlook Express 4 file is no message.)
    walk->delivery().commit(targetFolder, metadata, messageLabel(),
                            readingOe4 ? MessageDelivery::Blank::Empty : MessageDelivery::Blank::Damaged);
    messageDone();
}

// The counterpart of endMessage for a message that cannot be had: number, pending record and
// progress are settled in the same way, but nothing is committed. The switch has no default, so a
// compiler can warn when a value of OeDamage is not handled.
void FilterOE::Private::messageFailed(OeDamage damage)
{
    ++messageNumber;
    hasRecord = false;
    QString reason;
    switch (damage) {
    case OeDamage::RecordOutside:
        reason = i18n("its index entry points outside the file");
        break;
    case OeDamage::RecordRepeated:
        reason = i18n("its index entry points to the record of another message");
        break;
    case OeDamage::NoMessageData:
        reason = i18n("its record does not say where its text is");
        break;
    case OeDamage::ChainOutside:
        reason = i18n("a block of its text lies outside the file");
        break;
    case OeDamage::ChainLoop:
        reason = i18n("the blocks of its text form a loop");
        break;
    case OeDamage::ChainShared:
        reason = i18n("a block of its text belongs to another message");
        break;
    case OeDamage::BlockCut:
        reason = i18n("a block of its text runs past the end of the file");
        break;
    case OeDamage::Empty:
        reason = i18n("it holds no text");
        break;
    case OeDamage::TooLarge:
        reason = i18n("its text would hold more than the file");
        break;
    case OeDamage::RecordHeaderCut:
        reason = i18n("the file ends inside it");
        break;
    }
    reportFailed(reason);
    messageDone();
}

// Handles one file from opening to damage report. The kind comes from the content, not the
// extension, so a .dbx database that is named .mbx is still read as a database.
void FilterOE::Private::importMailboxFile(const SourceEntry& entry)
{
    FilterInfo* info = q->filterInfo();
    const QString path = SourceTree::displayName(entry.nativePath);
    const QString displayName = entry.name;
    info->setFrom(displayName);
    fileShown = path;
    // Message labels count from 1 in each file.
    messageNumber = 0;

    QFile file;
    // Made up front because both failures use it: an entry that is not a regular file, and one
    // that openMailbox cannot open.
    const QString unopenable = i18n("Unable to open mailbox %1", path);
    if (entry.kind != SourceEntry::Kind::File) {
        walk->delivery().reportFailedSource(unopenable);
        return;
    }
    if (!walk->openMailbox(entry.nativePath, file, path, unopenable)) {
        return;
    }
    // Asked of the open handle, so it belongs to the very file being read, even if the path is
    // replaced meanwhile.
    fileTime = ReceivedDate::ofFile(file.handle());
    // A record left from the previous file, whose message never came to an end, must not be
    // applied to the first message of this one.
    hasRecord = false;

    BinaryReader reader(&file);
    const OeFileKind kind = oeFileKind(reader);
    const QString shownName = QStringLiteral("../") + displayName;
    // completeBaseName drops the last extension only: "Work.2004.dbx" gives "Work.2004", which
    // oeSafeFolderName then makes usable as a folder name.
    const QString baseFolder = TopFolder + oeSafeFolderName(QFileInfo(displayName).completeBaseName());
    // Stays as constructed for the kinds that are not read, and goes to reportDamage like the
    // others.
    OeReadReport report;
    switch (kind) {
    case OeFileKind::Oe4Mailbox:
        targetFolder = baseFolder;
        info->addInfoLogEntry(i18n("Importing OE4 Mailbox %1", shownName));
        info->setTo(targetFolder);
        // Has to be set around the call, since endMessage and messageDone look at it while the
        // reader is running.
        readingOe4 = true;
        report = readOe4Mailbox(reader, *this);
        readingOe4 = false;
        break;
    case OeFileKind::DbxFolders:
        // The tree is already there. Reading another folder file would append its entries to the
        // same table.
        if (structureKnown) {
            return;
        }
        info->addInfoLogEntry(i18n("Importing OE5+ Folder file %1", shownName));
        readingFolderFile = true;
        report = readDbxFile(reader, *this, true, targetFolder);
        readingFolderFile = false;
        break;
    case OeFileKind::DbxMail: {
        // The name of the file is the fallback. It stays when there is no folder tree or the tree
        // has no path for this file. A path that is not traced to the top is still used if it is
        // not empty, and the log then names the folder the mail goes to.
        targetFolder = baseFolder;
        if (structureKnown) {
            bool traced = true;
            const QString folderPath = oeFolderPathForFile(folderEntries, displayName, &traced);
            if (!folderPath.isEmpty()) {
                targetFolder = TopFolder + folderPath;
            }
            if (!traced) {
                info->addErrorLogEntry(i18n("The folder of %1 cannot be traced to the top of the folder "
                                            "tree; its messages go to %2.",
                                            displayName, targetFolder));
            }
        }
        info->addInfoLogEntry(i18n("Importing OE5+ Mailbox %1", shownName));
        info->setTo(targetFolder);
        report = readDbxFile(reader, *this, false, targetFolder);
        mails04 += report.mails04;
        mails84 += report.mails84;
        break;
    }
    // Passed over without a log line, unlike a file that is no Outlook Express file at all.
    case OeFileKind::OtherOeDatabase:
        break;
    case OeFileKind::NotMailbox:
        info->addErrorLogEntry(i18n("%1 is not an Outlook Express mailbox file and was skipped.", displayName));
        break;
    }
    reportDamage(displayName, kind, report);
}

// The checks do not exclude one another, so one file can give several lines. Findings about the
// file as a whole raise failedSources, while messages the index does not reach are added to the
// failed messages.
void FilterOE::Private::reportDamage(const QString& displayName, OeFileKind kind, const OeReadReport& report)
{
    FilterInfo* info = q->filterInfo();
    if (report.indexDamaged) {
        ++info->tally().failedSources;
        info->addErrorLogEntry(i18n("The index of %1 is damaged: parts of it lead back into itself or outside "
                                    "the file, and were skipped.",
                                    displayName));
    }
    if (report.headerCut) {
        ++info->tally().failedSources;
        info->addErrorLogEntry(i18n("%1 ends inside its header and cannot be read.", displayName));
    }
    if (report.countDamaged) {
        ++info->tally().failedSources;
        info->addErrorLogEntry(i18n("The header of %1 counts no items, but its index names some; they were read.",
                                    displayName));
    }
    if (report.countImplausible) {
        ++info->tally().failedSources;
        info->addErrorLogEntry(i18n("The header of %1 counts %2 items, more than the file can hold.", displayName,
                                    QString::number(report.itemCount)));
    }
    // Only logged: these parts lie beyond what the index counts, so no item is missed because of
    // them and no tally moves.
    if (report.strayEntries > 0) {
        info->addErrorLogEntry(i18np("1 part of the index of %2 leads nowhere and lies beyond what the index "
                                     "counts; it was skipped.",
                                     "%1 parts of the index of %2 lead nowhere and lie beyond what the index "
                                     "counts; they were skipped.",
                                     report.strayEntries, displayName));
    }
    // The messages found include the damaged ones, which messageFailed has already named one by
    // one. With 10 listed, 6 read and 1 damaged, the line says that the index leads to 7.
    // missingMessages comes first among the arguments because it picks the singular or plural
    // text.
    if (report.missingMessages > 0) {
        info->tally().failed += report.missingMessages;
        info->addErrorLogEntry(i18np("%2 lists %3 messages, but its index leads to only %4 of them; the other "
                                     "one was not imported.",
                                     "%2 lists %3 messages, but its index leads to only %4 of them; the other %1 "
                                     "were not imported.",
                                     report.missingMessages, displayName, QString::number(report.itemCount),
                                     QString::number(report.messages + report.damagedMessages)));
    }
    // For a folder file the shortfall shows by comparing records with the count: 9 records of 12
    // listed give a line. After a cancel the reading may simply have stopped early, and an
    // implausible count has been reported above, so neither is compared.
    if (kind == OeFileKind::DbxFolders && !info->shouldTerminate() && !report.countImplausible
        && report.records < qint64(report.itemCount)) {
        ++info->tally().failedSources;
        info->addErrorLogEntry(i18n("%1 lists %2 items, but only %3 of them could be read.", displayName,
                                    QString::number(report.itemCount), QString::number(report.records)));
    }
}

FilterOE::FilterOE()
    : Filter(i18n("Import Outlook Express Emails"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>Outlook Express 4/5/6 import filter</b></p>"
                  "<p>You will need to locate the folder where the mailbox has been stored by searching for "
                  ".dbx or .mbx files under "
                  "<ul><li><i>C:\\Windows\\Application Data</i> in Windows 9x</li>"
                  "<li><i>Documents and Settings</i> in Windows 2000 or later</li></ul></p>"
                  "<p><b>Note:</b> Since it is possible to recreate the folder structure, the folders from "
                  "Outlook Express 5 and 6 will be stored under: \"OE-Import\" in your local folder.</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterOE::~FilterOE() = default;

// A cancelled dialog gives an empty path, which is passed on like any other and refused there.
void FilterOE::import()
{
    const QString dir = FileDialogs::instance()->getExistingDirectory(
        filterInfo()->parentWidget(), QString(), QDir::homePath(), QFileDialog::ShowDirsOnly);
    importMails(dir);
}

// Works in two passes: the folder file first, then the mailboxes, because a mailbox can be placed
// only when the folder tree is complete.
void FilterOE::importMails(const QString& maildir)
{
    FilterInfo* info = filterInfo();
    SourceWalk walk(this);
    if (!walk.beginDirectory(maildir)) {
        return;
    }
    // The walk ends with this method, so each way out from here on sets the pointer back to null.
    d->walk = &walk;
    QList<SourceEntry> entries;
    walk.list(walk.root(), &entries);
    // Hidden files and names that are not valid text are mailboxes like any other.
    static const QRegularExpression mailbox(QStringLiteral("\\.[dDmM][bB][xX]$"));
    QList<SourceEntry> files;
    for (const SourceEntry& entry : std::as_const(entries)) {
        // Entries that are neither directory nor regular file stay in the list, so that
        // importMailboxFile reports them instead of dropping them silently.
        if (entry.kind != SourceEntry::Kind::Directory && entry.name.contains(mailbox)) {
            files << entry;
        }
    }
    if (files.isEmpty()) {
        d->walk = nullptr;
        info->alert(i18n("No Outlook Express mailboxes found in directory %1.", mailDir()));
        return;
    }

    d->mails04 = 0;
    d->mails84 = 0;
    d->structureKnown = false;
    // A table left from an earlier run would be searched first and misplace this run's mail.
    d->folderEntries.clear();
    info->setOverall(0);

    // A value of -1 stands for no folder file; the loop ends at the first match.
    qsizetype folderFile = -1;
    for (qsizetype i = 0; i < files.size() && folderFile < 0; ++i) {
        if (files.at(i).name == QLatin1String("Folders.dbx")) {
            folderFile = i;
        }
    }
    if (folderFile >= 0) {
        info->addInfoLogEntry(i18n("Import folder structure..."));
        d->importMailboxFile(files.at(folderFile));
        // A folder file that gave no entries leaves structureKnown false, and each mailbox then
        // goes to a folder named after its file.
        if (!d->folderEntries.isEmpty()) {
            d->structureKnown = true;
        }
        // Taken out so that the loop below does not read it again and the percentage covers the
        // mailboxes alone.
        files.removeAt(folderFile);
        d->readingFolderFile = false;
    }

    // May be zero when Folders.dbx was the only file. The loop does not run then, so nothing is
    // divided by zero.
    const qint64 count = files.size();
    for (qint64 i = 0; i < count; ++i) {
        if (walk.shouldStop()) {
            break;
        }
        d->importMailboxFile(files.at(int(i)));
        // With three files the steps are 33, 66 and 100.
        info->setOverall(int(100 * (i + 1) / count));
    }

    d->walk = nullptr;
    info->setOverall(100);
    info->setCurrent(100);
    info->addInfoLogEntry(i18n("Finished importing Outlook Express emails"));
    walk.writeCanceled();
    qCDebug(FERRY_LOG) << "total emails in current file:" << d->mailsInFile;
    qCDebug(FERRY_LOG) << "0x84 Mails:" << d->mails84;
    qCDebug(FERRY_LOG) << "0x04 Mails:" << d->mails04;
}

} // namespace Ferry
