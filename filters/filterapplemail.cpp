// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterapplemail.h"

#include "emlx_p.h"
#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "messagestatus.h"
#include "sourcewalk.h"

#include <tarni18n.h>
#include <tarnmimebuilder.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What the import relies on, as Apple Mail writes its store and the published
// descriptions of it agree:
// - ~/Library/Mail/V<N> for each version of the store's layout (V2 ... V10); a newer
//   version's folder is made from the older one, which may stay behind;
// - in it a folder per account (also "Mailboxes" for the mailboxes on the computer),
//   and beside them folders that hold no mailbox (MailData);
// - a mailbox is a folder NAME.mbox (NAME.imapmbox in V2), its child mailboxes are
//   folders of the same kind inside it, and its messages lie in a folder "Messages",
//   directly in it (V2) or below folders of its own (an identifier, "Data", and for
//   large mailboxes one or more levels of digits);
// - a message is ID.emlx, or ID.partial.emlx when Apple Mail left its large
//   attachments out of it: each such part keeps its header fields, with
//   X-Apple-Content-Length, but no content, and its file is
//   Attachments/ID/PART/NAME beside the Messages folder, PART being the part's number
//   as IMAP counts parts ("2", "1.2").

namespace Ferry {

namespace {

// Finds Apple Mail mailboxes below a chosen directory and delivers their messages into matching
// folders. importMails() settles where to start, importAccount() and importMailbox() go down the
// mailboxes, and collect() gathers the messages of one mailbox before deliver() takes them in
// turn. deliver() copies the message's byte range out of its file, or passes a partial message to
// deliverPartial(), which puts the separately stored attachments back in. They share one
// SourceWalk that exists only during importMails(); its record of visited folders keeps a mailbox
// from being imported twice.
constexpr qint64 CopyBlock = 256 * 1024;
// Files up to this size are read whole in one call.
constexpr qint64 WholeFileLimit = 1024 * 1024;

bool isMailboxName(const QByteArray& name)
{
    return name.endsWith(".mbox") || name.endsWith(".imapmbox");
}

// Cuts at the last dot only, so "A.b.mbox" becomes "A.b". Callers pass names that isMailboxName()
// has accepted.
QString mailboxName(const QString& name)
{
    return name.left(name.lastIndexOf(QLatin1Char('.')));
}

// The version of a folder "V<N>", or 0.
int versionOf(const QString& name)
{
    // Three digits at most, so the conversion cannot overflow: "V10" gives 10, while "V2x" and
    // "MailData" give 0.
    static const QRegularExpression re(QStringLiteral("^V([0-9]{1,3})$"));
    const QRegularExpressionMatch m = re.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// One message file as collect() finds it. A mailbox can have several Messages folders whose
// messages end up in one list, so each message carries the path of its own Attachments folder;
// whether that folder exists is not checked.
struct Message {
    SourceEntry file;
    qint64 id = -1;
    bool partial = false;
    QByteArray attachments; // the Attachments folder beside its Messages folder
};

bool parseMessageName(const QByteArray& name, qint64* id, bool* partial)
{
    QByteArray stem;
    // Tested before the plain ending, which such a name has too; otherwise the stem "12.partial"
    // would be left and fail as a number.
    if (name.endsWith(".partial.emlx")) {
        // 13 is the length of ".partial.emlx", so "12.partial.emlx" leaves "12".
        stem = name.left(name.size() - 13);
        *partial = true;
    } else if (name.endsWith(".emlx")) {
        stem = name.left(name.size() - 5);
        *partial = false;
    } else {
        return false;
    }
    // A file whose stem is no number is not taken for a message, and the caller passes over it.
    bool ok = false;
    *id = stem.toLongLong(&ok);
    return ok;
}

} // namespace

// The recursion over accounts and mailboxes, and the state of the run in progress. Its methods use
// `walk` without checking it, so they may be called only while importMails() has it set.
class FilterAppleMail::Private
{
public:
    explicit Private(FilterAppleMail* q)
        : q(q)
    {
    }

    bool hasMailboxes(const QByteArray& dir);
    void importAccount(const QByteArray& dir, const QString& folderPath);
    void importMailbox(const QByteArray& dir, const QString& folderPath);
    // The messages of the mailbox `dir` and the child mailboxes in it.
    void collect(const QByteArray& dir, QList<Message>& messages, QList<SourceEntry>& children);
    void deliver(const Message& message, const QString& folderPath);
    void deliverPartial(const Message& message, const Emlx::Layout& layout, const QByteArray& bytes,
                        const QString& folderPath, const QString& label);

    FilterAppleMail* const q;
    // Points to a local of importMails() and is null outside a run.
    SourceWalk* walk = nullptr;
    // Set as soon as one mailbox is entered, even an empty one; importMails() writes its "none
    // found" line when it is still false.
    bool foundAny = false;
};

// A quiet probe: it asks SourceTree directly, not the walk, so that looking into a folder neither
// reports a failure nor records the folder as listed. A folder that cannot be read counts as
// having no mailboxes.
bool FilterAppleMail::Private::hasMailboxes(const QByteArray& dir)
{
    QList<SourceEntry> entries;
    QString error;
    if (!SourceTree::list(dir, &entries, &error)) {
        return false;
    }
    return std::any_of(entries.cbegin(), entries.cend(), [](const SourceEntry& e) {
        return e.kind == SourceEntry::Kind::Directory && isMailboxName(e.nativeName);
    });
}

void FilterAppleMail::Private::importAccount(const QByteArray& dir, const QString& folderPath)
{
    QList<SourceEntry> entries;
    if (!walk->list(dir, &entries)) {
        return;
    }
    for (const SourceEntry& entry : std::as_const(entries)) {
        if (walk->shouldStop()) {
            return;
        }
        // markVisited() comes last because it records the folder and may write a line, which
        // should happen only for mailboxes.
        if (entry.kind == SourceEntry::Kind::Directory && isMailboxName(entry.nativeName)
            && walk->markVisited(entry.nativePath)) {
            importMailbox(entry.nativePath, folderPath + QLatin1Char('/') + mailboxName(entry.name));
        }
    }
}

// Goes down through the folders that are not mailboxes themselves and adds to both lists as it
// goes. Child mailboxes are only noted, not entered, so that their messages go to a folder of
// their own.
void FilterAppleMail::Private::collect(const QByteArray& dir, QList<Message>& messages, QList<SourceEntry>& children)
{
    QList<SourceEntry> entries;
    // The walk names a folder too deep to be a mailbox's and counts it; a loop of
    // links ends at a directory walked already.
    if (!walk->list(dir, &entries)) {
        return;
    }
    for (const SourceEntry& entry : std::as_const(entries)) {
        // Files lying directly in such a folder are ignored; messages are taken from Messages
        // folders only.
        if (entry.kind != SourceEntry::Kind::Directory || entry.isHidden()) {
            continue;
        }
        if (isMailboxName(entry.nativeName)) {
            children << entry;
        } else if (entry.nativeName == "Messages") {
            QList<SourceEntry> files;
            // The walk has reported the failure already, so the other folders are still gone
            // through.
            if (!walk->list(entry.nativePath, &files)) {
                continue;
            }
            QList<Message> found;
            for (const SourceEntry& file : std::as_const(files)) {
                Message m;
                if (file.kind == SourceEntry::Kind::Directory
                    || !parseMessageName(file.nativeName, &m.id, &m.partial)) {
                    continue;
                }
                m.file = file;
                // `dir` is the parent of this Messages folder, so this is the folder beside it.
                m.attachments = dir + "/Attachments";
                found << m;
            }
            // Sorted by number, so 9 comes before 10, which order by name would reverse. Being
            // stable, the sort keeps 7.emlx and 7.partial.emlx in the order they were listed.
            std::stable_sort(found.begin(), found.end(),
                             [](const Message& a, const Message& b) { return a.id < b.id; });
            // The order holds within one Messages folder; several folders follow one another as
            // the walk meets them.
            messages << found;
        } else if (entry.nativeName != "Attachments" && walk->markVisited(entry.nativePath)) {
            collect(entry.nativePath, messages, children);
        }
    }
}

void FilterAppleMail::Private::importMailbox(const QByteArray& dir, const QString& folderPath)
{
    FilterInfo* info = q->filterInfo();
    QList<Message> messages;
    QList<SourceEntry> children;
    // Everything is gathered before the first delivery, so that the number of messages is known
    // for the progress.
    collect(dir, messages, children);
    foundAny = true;
    info->setFrom(SourceTree::displayName(dir));
    info->setTo(folderPath);
    info->setCurrent(0);
    int done = 0;
    for (const Message& m : std::as_const(messages)) {
        deliver(m, folderPath);
        // Widened before multiplying so that a large count cannot overflow; the third of 8
        // messages shows 37. The division is reached only with at least one message.
        info->setCurrent(int(100 * qint64(++done) / messages.size()));
        // A stop leaves before folderDone(), so an unfinished mailbox is not counted as done.
        if (walk->shouldStop()) {
            return;
        }
    }
    walk->folderDone();
    // Children come after the mailbox's own messages, each in a folder below this one.
    for (const SourceEntry& child : std::as_const(children)) {
        if (walk->shouldStop()) {
            return;
        }
        if (walk->markVisited(child.nativePath)) {
            importMailbox(child.nativePath, folderPath + QLatin1Char('/') + mailboxName(child.name));
        }
    }
}

// Ends in one of four ways: a failed message, one reported as cut short, a commit, or a handover
// to deliverPartial(). The descriptor is closed by hand, so each new way out needs its own close.
void FilterAppleMail::Private::deliver(const Message& message, const QString& folderPath)
{
    MessageDelivery& delivery = walk->delivery();
    const QString label = SourceTree::displayName(message.file.nativePath);
    // Each message file is a source of its own in the run's record.
    delivery.setSource(label);
    const auto failed = [&](const QString& why) {
        delivery.reportFailedMessage(
            i18n("Could not import %1", i18nc("a message, and why it failed", "%1 (%2)", label, why)));
    };
    // Read with as few calls as a copy takes: most files are read whole at once.
    const int fd = SourceTree::openPath(message.file.nativePath, O_RDONLY | O_NONBLOCK);
    struct stat st;
    // The open does not block, so a FIFO that bears a message's name returns at once and is turned
    // away here as not being a regular file.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // errno is used only when the open itself failed; a file that opened but is of the wrong
        // kind has none to show, and EINVAL stands in.
        const int err = fd < 0 ? errno : EINVAL;
        qCWarning(FERRY_LOG).noquote()
            << QStringLiteral("open(%1) failed: %2").arg(label, QString::fromLocal8Bit(std::strerror(err)));
        if (fd >= 0) {
            ::close(fd);
        }
        failed(i18n("the file cannot be opened"));
        return;
    }
    const qint64 size = st.st_size;
    bool readFailed = false;
    // Reads on after short reads and interruptions until `length` is reached. An error or an early
    // end of the file sets `readFailed`, and what was read so far is returned. Reading by offset
    // leaves no file position to keep track of.
    const auto readAt = [fd, &readFailed](qint64 offset, qint64 length) {
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        qint64 got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd, bytes.data() + got, size_t(length - got), off_t(offset + got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                readFailed = true;
                break;
            }
            got += n;
        }
        bytes.truncate(qsizetype(got));
        return bytes;
    };
    // Up to 1 MiB this is the whole file, and neither the property list nor the message needs
    // another read.
    const QByteArray head = readAt(0, qMin(size, WholeFileLimit));
    Emlx::Layout layout;
    // `readFailed` is tested before the layout is read, so it speaks for the head only. If the
    // property list cannot be read afterwards, the message is still imported, without its state.
    if (readFailed || !Emlx::readLayout(head, size, readAt, &layout)) {
        ::close(fd);
        if (readFailed) {
            failed(QString::fromLocal8Bit(std::strerror(errno)));
        } else {
            failed(i18n("its first line holds no byte count of the message, or one past the file's end"));
        }
        return;
    }
    if (message.partial) {
        const QByteArray bytes = layout.messageOffset + layout.messageSize <= head.size()
            ? head.mid(layout.messageOffset, layout.messageSize)
            : readAt(layout.messageOffset, layout.messageSize);
        ::close(fd);
        // Catches a file that became shorter after its size was taken; a shortened message is
        // reported, not delivered.
        if (bytes.size() != layout.messageSize) {
            delivery.reportCutShort(label, i18n("the file ends before the message"));
            return;
        }
        deliverPartial(message, layout, bytes, folderPath, label);
        return;
    }
    // The message is a range of the file, copied as it is.
    QIODevice* out = delivery.begin();
    qint64 at = layout.messageOffset;
    const qint64 end = layout.messageOffset + layout.messageSize;
    while (at < end) {
        // A message that lies wholly in `head` goes out as one block. Otherwise it is read from
        // its start in blocks of 256 KiB, including what `head` already holds: 1.5 MiB takes six
        // full blocks.
        const QByteArray block = end <= head.size() ? head.mid(at, end - at) : readAt(at, qMin(end - at, CopyBlock));
        // Only an empty block ends the copy early; a short one is written and the next read goes
        // on behind it. reportCutShort() then takes the place of commit().
        if (block.isEmpty()) {
            ::close(fd);
            delivery.reportCutShort(label, i18n("the file ends before the message"));
            return;
        }
        // Without a device the file is still read to the end, so that a truncated one is noticed,
        // and commit() is called all the same.
        if (out) {
            out->write(block);
        }
        at += block.size();
    }
    ::close(fd);
    delivery.commit(folderPath, Emlx::metadataOf(layout), label);
}

// Goes through the message's parts and gives each one that was left out the content of its file. A
// part whose file is not found stays as it is and is named to the user afterwards, so a missing
// attachment does not cost the message.
void FilterAppleMail::Private::deliverPartial(const Message& message, const Emlx::Layout& layout,
                                              const QByteArray& bytes, const QString& folderPath, const QString& label)
{
    MessageDelivery& delivery = walk->delivery();
    // For message 12 and part "1.2", the file is looked for in Attachments/12/1.2.
    const QByteArray folder = message.attachments + '/' + QByteArray::number(message.id);
    QStringList missing;
    bool filled = false;
    const std::optional<QByteArray> whole = TarnMime::withPartContents(
        bytes, [&](const QByteArray& part, const QList<QPair<QByteArray, QByteArray>>& fields) {
            // The header field marks a part whose content was left out; header names are compared
            // without regard to case. Other parts get no replacement.
            const bool left = std::any_of(fields.cbegin(), fields.cend(), [](const QPair<QByteArray, QByteArray>& f) {
                return f.first.compare("X-Apple-Content-Length", Qt::CaseInsensitive) == 0;
            });
            if (!left) {
                return std::optional<QByteArray>();
            }
            QList<SourceEntry> files;
            QString error;
            const QByteArray partDir = folder + '/' + part;
            // Listed without the walk, so that a missing folder appears in the line about missing
            // attachments and not as a failed source.
            if (SourceTree::list(partDir, &files, &error)) {
                for (const SourceEntry& f : std::as_const(files)) {
                    QFile attachment(QFile::decodeName(f.nativePath));
                    // The first regular file that can be opened is taken as the content, whatever
                    // its name; files after it are not looked at.
                    if (f.kind == SourceEntry::Kind::File && attachment.open(QIODevice::ReadOnly)) {
                        filled = true;
                        return std::optional<QByteArray>(attachment.readAll());
                    }
                }
            }
            // Reached when the folder cannot be listed, is empty, or holds no file that opens.
            missing << i18nc("a part of a message, by its number, and where its file should be", "part %1 (%2)",
                             QString::fromLatin1(part), SourceTree::displayName(partDir));
            return std::optional<QByteArray>();
        });
    const MessageDelivery::Outcome outcome =
        delivery.deliverBytes(folderPath, filled && whole ? *whole : bytes, Emlx::metadataOf(layout), label);
    // Not written for a failed delivery, since the line says that the message was imported.
    if (!missing.isEmpty() && outcome != MessageDelivery::Outcome::Failed) {
        q->filterInfo()->addErrorLogEntry(i18n("%1 was imported without the attachments whose files are missing: %2",
                                               label, missing.join(QStringLiteral("; "))));
    }
}

FilterAppleMail::FilterAppleMail()
    : Filter(i18n("Import Apple Mail"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>Apple Mail import filter</b></p>"
                  "<p>This filter imports the mailboxes of Apple Mail (Mail on macOS), version 2 and "
                  "later: select your home directory, or the folder Library/Mail in it. Each account and "
                  "each mailbox become folders below AppleMail-Import, and the messages keep their read, "
                  "replied, forwarded, flagged, draft and deleted state.</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterAppleMail::~FilterAppleMail() = default;

QString FilterAppleMail::defaultSettingsPath()
{
    return QDir::homePath() + QLatin1String("/Library/Mail/");
}

// One version folder is enough; an empty name means that none was found.
QString FilterAppleMail::isMailerFound()
{
    const QDir dir(defaultSettingsPath());
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const bool found = std::any_of(entries.cbegin(), entries.cend(), [](const QString& n) { return versionOf(n) > 0; });
    return found ? i18nc("name of apple mail application", "Apple Mail") : QString();
}

// A cancelled dialog gives an empty path, which is passed on so that beginDirectory() can answer
// it with its alert.
void FilterAppleMail::import()
{
    importMails(FileDialogs::instance()->getExistingDirectory(filterInfo()->parentWidget(), QString(),
                                                              SourceWalk::startDirectory(defaultSettingsPath()),
                                                              QFileDialog::ShowDirsOnly));
}

// The chosen directory may be a mailbox itself, a home directory, the Library/Mail folder, a
// single version folder or an account folder; the cases are tried in that order, and the first
// that fits decides what is imported.
void FilterAppleMail::importMails(const QString& dir)
{
    SourceWalk walk(this);
    if (!walk.beginDirectory(dir)) {
        return;
    }
    d->walk = &walk;
    d->foundAny = false;
    FilterInfo* info = filterInfo();
    const QString top = QStringLiteral("AppleMail-Import");
    // A return inside this function leaves only the function itself; runFolderTree() still writes
    // the closing lines.
    walk.runFolderTree([&] {
        QByteArray root = walk.root();
        // Without this, "/x/Work.mbox/" would yield an empty last part and not be seen as a
        // mailbox. A lone "/" is kept.
        while (root.size() > 1 && root.endsWith('/')) {
            root.chop(1);
        }
        const QString rootName = SourceTree::displayName(root).section(QLatin1Char('/'), -1);
        if (isMailboxName(root.mid(root.lastIndexOf('/') + 1))) {
            d->importMailbox(root, top + QLatin1Char('/') + mailboxName(rootName));
            return;
        }
        // Where the versions' folders are: below the chosen directory's Library/Mail,
        // in the chosen directory itself, or the chosen directory is one of them.
        QByteArray versionDir;
        // The first candidate that has a version folder wins. They are listed without the walk
        // because a missing Library/Mail is normal here and no failed source.
        for (const QByteArray& candidate : {root + "/Library/Mail", root}) {
            QList<SourceEntry> entries;
            QString error;
            if (!SourceTree::list(candidate, &entries, &error)) {
                continue;
            }
            int newest = 0;
            for (const SourceEntry& e : std::as_const(entries)) {
                const int v = e.kind == SourceEntry::Kind::Directory ? versionOf(e.name) : 0;
                // Compared as numbers, so V10 wins over V9. Only the newest is imported, as an
                // older version left behind would bring the same mail again.
                if (v > newest) {
                    newest = v;
                    versionDir = e.nativePath;
                }
            }
            if (newest > 0) {
                break;
            }
        }
        if (versionDir.isEmpty() && versionOf(rootName) > 0) {
            versionDir = root;
        }
        if (!versionDir.isEmpty()) {
            info->addInfoLogEntry(i18n("Importing the mailboxes of %1...", SourceTree::displayName(versionDir)));
            QList<SourceEntry> accounts;
            if (walk.list(versionDir, &accounts)) {
                for (const SourceEntry& account : std::as_const(accounts)) {
                    if (walk.shouldStop()) {
                        return;
                    }
                    // The quiet probe runs before markVisited(), so folders without mailboxes,
                    // such as MailData, are passed over without being recorded or reported.
                    if (account.kind == SourceEntry::Kind::Directory && !account.isHidden()
                        && d->hasMailboxes(account.nativePath) && walk.markVisited(account.nativePath)) {
                        d->importAccount(account.nativePath, top + QLatin1Char('/') + account.name);
                    }
                }
            }
        } else if (d->hasMailboxes(root)) {
            d->importAccount(root, top + QLatin1Char('/') + rootName);
        }
        if (!d->foundAny) {
            info->addErrorLogEntry(i18n("No Apple Mail mailboxes (folders named NAME.mbox) found in %1.",
                                        SourceTree::displayName(root)));
        }
    });
    // The walk ends with this function, so the pointer must not outlast it.
    d->walk = nullptr;
}

} // namespace Ferry
