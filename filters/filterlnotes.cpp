#include "filterlnotes.h"

#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxcutter_p.h"
#include "messagedelivery.h"
#include "messagestatus.h"
#include "progress.h"
#include "sourcetree.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Ferry {

namespace {
constexpr char FormFeed = '\f';
constexpr char CarriageReturn = '\r';
constexpr qint64 ReadBlock = 64 * 1024;
constexpr qsizetype WriteBlock = 64 * 1024;
} // namespace

class FilterLNotes::Private
{
public:
    explicit Private(FilterLNotes* q)
        : q(q)
    {
    }

    // Imports one export file into `folderPath`.
    void importFile(const QString& path, const QString& folderPath);

    FilterLNotes* const q;
    std::unique_ptr<MessageDelivery> delivery;
    int currentFile = 0;
    int totalFiles = 0;
};

void FilterLNotes::Private::importFile(const QString& path, const QString& folderPath)
{
    FilterInfo* info = q->filterInfo();
    QFile source;
    QString error;
    if (!SourceTree::openMailbox(QFile::encodeName(path), source, *delivery, &error)) {
        MailboxCutter::reportUnopenable(info, error, path);
        return;
    }
    info->setTo(folderPath);
    const qint64 size = source.size();

    // The file is read in blocks; each message is gathered in large writes of the
    // runs of bytes between the carriage returns and form feeds it holds.
    std::vector<char> block(ReadBlock);
    std::vector<char> pending;
    pending.reserve(size_t(WriteBlock));
    qint64 blockStart = 0;
    int messages = 0;
    QIODevice* out = nullptr;
    bool open = false; // a message has begun and not yet ended
    // A carriage return just read: dropped before a line feed, a line end of its own
    // otherwise (files with CR-only line ends keep their lines).
    bool pendingReturn = false;
    auto flush = [&] {
        if (out && !pending.empty()) {
            out->write(pending.data(), qint64(pending.size()));
        }
        pending.clear();
    };
    auto append = [&](const char* data, qint64 length) {
        if (length <= 0) {
            return;
        }
        pending.insert(pending.end(), data, data + length);
        if (qsizetype(pending.size()) >= WriteBlock) {
            flush();
        }
    };
    auto commit = [&] {
        flush();
        delivery->commit(folderPath, MessageStatus(), i18n("message %1 of %2", messages, path));
        open = false;
        out = nullptr;
    };

    for (;;) {
        const qint64 n = source.read(block.data(), ReadBlock);
        if (n <= 0) {
            if (n < 0) {
                if (open) {
                    pending.clear();
                    MailboxCutter::reportCutShort(*delivery, i18n("message %1 of %2", messages, path));
                    open = false;
                }
                delivery->reportFailedSource(i18n("Could not read %1 past byte %2: %3", path,
                                                  QString::number(blockStart), source.errorString()));
            }
            break;
        }
        const char* data = block.data();
        const char* const blockEnd = data + n;
        // The next carriage return and form feed at or after the read point, found a
        // run at a time rather than byte by byte.
        const char* nextReturn = nullptr;
        const char* nextFeed = nullptr;
        auto find = [&](const char*& next, const char* from, char c) {
            if (next != blockEnd && next < from) {
                next = nullptr;
            }
            if (!next) {
                const void* hit = std::memchr(from, c, size_t(blockEnd - from));
                next = hit ? static_cast<const char*>(hit) : blockEnd;
            }
            return next;
        };
        qint64 run = 0; // start of the bytes not yet written
        qint64 i = 0;
        while (i < n) {
            if (!open) {
                info->setCurrent(i18n("Message %1", messages));
                if (delivery->shouldStop()) {
                    return;
                }
                ++messages;
                out = delivery->begin();
                open = true;
                run = i;
            }
            if (pendingReturn) {
                pendingReturn = false;
                if (data[i] != '\n') {
                    append("\n", 1);
                }
            }
            const char* special =
                std::min(find(nextReturn, data + i, CarriageReturn), find(nextFeed, data + i, FormFeed));
            if (special == blockEnd) {
                break;
            }
            const qint64 at = special - data;
            append(data + run, at - run);
            run = at + 1;
            i = at + 1;
            if (*special == CarriageReturn) {
                pendingReturn = true;
                continue;
            }
            commit();
            info->setCurrent(Progress::filePercent(blockStart + at + 1, size));
            if (delivery->shouldStop()) {
                return;
            }
        }
        if (open) {
            append(data + run, n - run);
        }
        blockStart += n;
    }
    // The text after the last form feed is the last message.
    if (open) {
        if (pendingReturn) {
            append("\n", 1);
        }
        commit();
    }
}

FilterLNotes::FilterLNotes()
    : Filter(i18n("Import Lotus Notes Emails"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>Lotus Notes Structured Text mail import filter</b></p>"
                  "<p>This filter will import Structure Text files from an exported Lotus Notes email client into "
                  "Skiff. Use this filter if you want to import mails from Lotus or other mailers that use Lotus "
                  "Notes' Structured Text format.</p>"
                  "<p><b>Note:</b> Since it is possible to recreate the folder structure, the imported messages will "
                  "be stored in subfolders named by the files they came from under: \"LNotes-Import\" in your local "
                  "folder.</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterLNotes::~FilterLNotes() = default;

void FilterLNotes::import()
{
    FilterInfo* info = filterInfo();
    const QStringList files = FileDialogs::instance()->getOpenFileNames(
        info->parentWidget(), QString(), QDir::homePath(), i18n("All Files (*)"), QFileDialog::Options());
    if (files.isEmpty()) {
        info->alert(i18n("No files selected."));
        return;
    }
    d->currentFile = 0;
    d->totalFiles = files.count();
    info->setOverall(0);
    d->delivery = std::make_unique<MessageDelivery>(this);

    const QStringList folderNames = MailboxCutter::folderNamesOf(files);
    const QString top = i18nc("Define folder name where we import lotus note mails", "LNotes-Import");
    for (const QString& path : files) {
        ++d->currentFile;
        info->addInfoLogEntry(i18n("Importing emails from %1", path));
        d->importFile(path, top + QLatin1Char('/') + folderNames.at(d->currentFile - 1));
        info->setOverall(100 * d->currentFile / d->totalFiles);
        if (info->shouldTerminate()) {
            break;
        }
    }
    d->delivery.reset();
}

} // namespace Ferry
