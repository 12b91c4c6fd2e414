// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filtergmail.h"

#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "messagedelivery.h"
#include "messagestatus.h"
#include "progress.h"
#include "sourcewalk.h"

#include <tarni18n.h>
#include <tarnmimemessage.h>

#include <QDir>
#include <QFile>

namespace Ferry {

namespace {

const QString LabelsOption = QStringLiteral("labels");

// Gmail's own labels as it writes them in an export (in English whatever the
// language of the account's interface).
enum class Role {
    Folder,  // a folder of its own name below the file's folder
    Flag,    // a state, no folder
    Keyword, // kept as a keyword
    Ignored, // says nothing the store keeps
};

struct SystemLabel {
    const char* label;
    Role role;
    const char* folder;  // for Folder
    const char* keyword; // for Flag: the store's flag
    bool deleted;
};

const SystemLabel SystemLabels[] = {
    {"Inbox", Role::Folder, "INBOX", nullptr, false},
    {"Sent", Role::Folder, "Sent", nullptr, false},
    {"Drafts", Role::Folder, "Drafts", "\\Draft", false},
    {"Trash", Role::Folder, "Trash", nullptr, true},
    {"Spam", Role::Folder, "Spam", "$Junk", false},
    {"Starred", Role::Flag, nullptr, "\\Flagged", false},
    {"Unread", Role::Flag, nullptr, nullptr, false},
    {"Important", Role::Keyword, nullptr, nullptr, false},
    {"Opened", Role::Keyword, nullptr, nullptr, false},
    {"Archived", Role::Ignored, nullptr, nullptr, false},
};

const SystemLabel* systemLabel(const QString& label)
{
    for (const SystemLabel& s : SystemLabels) {
        if (label == QLatin1String(s.label)) {
            return &s;
        }
    }
    return nullptr;
}

bool isCategory(const QString& label)
{
    return label.startsWith(QLatin1String("Category "));
}

} // namespace

class FilterGmail::Private
{
public:
    LabelPolicy policy = LabelPolicy::Copies;
};

QStringList FilterGmail::splitLabels(const QString& labels)
{
    QStringList result;
    QString current;
    bool quoted = false;
    for (const QChar c : labels) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            result << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    result << current.trimmed();
    result.removeAll(QString());
    return result;
}

QList<FilterGmail::Placement> FilterGmail::place(const QString& labels, LabelPolicy policy)
{
    QStringList folders; // the folder of each label that has one, in order
    QStringList folderLabels; // those labels, as written
    QStringList userLabels;
    QSet<QByteArray> keywords;
    bool unread = false;
    bool deleted = false;
    for (const QString& label : splitLabels(labels)) {
        const SystemLabel* s = systemLabel(label);
        if (!s) {
            if (isCategory(label)) {
                keywords << label.toUtf8();
            } else {
                const QString path = SourceWalk::folderPath(label);
                if (!path.isEmpty()) {
                    folders << path;
                    folderLabels << label;
                    userLabels << path;
                }
            }
            continue;
        }
        if (s->keyword) {
            keywords << QByteArray(s->keyword);
        }
        deleted = deleted || s->deleted;
        switch (s->role) {
        case Role::Folder:
            folders << QString::fromLatin1(s->folder);
            folderLabels << label;
            break;
        case Role::Flag:
            unread = unread || label == QLatin1String("Unread");
            break;
        case Role::Keyword:
            keywords << label.toUtf8();
            break;
        case Role::Ignored:
            break;
        }
    }
    if (folders.isEmpty()) {
        folders << QStringLiteral("All Mail");
    }
    if (policy == LabelPolicy::One) {
        // The first of the user's own labels, else the first of Gmail's folders; every
        // other label for a folder stays with the message as a keyword.
        const QString chosen = userLabels.isEmpty() ? folders.first() : userLabels.first();
        for (int i = 0; i < folderLabels.size(); ++i) {
            if (folders.at(i) != chosen) {
                keywords << folderLabels.at(i).toUtf8();
            }
        }
        folders = QStringList{chosen};
    }
    folders.removeDuplicates();
    QList<Placement> result;
    for (const QString& folder : std::as_const(folders)) {
        result << Placement{folder, keywords, !unread, deleted};
    }
    return result;
}

FilterGmail::FilterGmail()
    : Filter(i18n("Import Gmail Export (Google Takeout)"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>Gmail export import filter</b></p>"
                  "<p>This filter imports the mbox files of a Gmail export made with Google Takeout. "
                  "Gmail's labels become folders below a folder named after the file, prefixed with "
                  "GMAIL-: by default a message is placed in the folder of each of its labels; with the "
                  "option labels=one only in the folder of its first label, the others kept as keywords. "
                  "Inbox becomes INBOX, messages without a label for a folder go to All Mail, and the "
                  "read, starred, draft, trash and spam states are kept.</p>"))
    , d(std::make_unique<Private>())
{
}

FilterGmail::~FilterGmail() = default;

FilterGmail::LabelPolicy FilterGmail::labelPolicy() const
{
    return d->policy;
}

void FilterGmail::setLabelPolicy(LabelPolicy policy)
{
    d->policy = policy;
}

QList<FilterOptions::Option> FilterGmail::options() const
{
    return {Option{LabelsOption, {QStringLiteral("copies"), QStringLiteral("one")},
                   i18n("How labels become folders: a copy in the folder of every label (copies), or one folder, "
                        "the first label, with the others as keywords (one).")}};
}

bool FilterGmail::setOption(const QString& name, const QString& value, QString* error)
{
    if (name != LabelsOption) {
        *error = i18n("The filter has no option %1.", name);
        return false;
    }
    if (value == QLatin1String("copies")) {
        d->policy = LabelPolicy::Copies;
    } else if (value == QLatin1String("one")) {
        d->policy = LabelPolicy::One;
    } else {
        *error = i18n("The option %1 takes copies or one, not %2.", name, value);
        return false;
    }
    return true;
}

void FilterGmail::import()
{
    importMails(FileDialogs::instance()->getOpenFileNames(
        filterInfo()->parentWidget(), QString(), QDir::homePath(),
        QStringLiteral("%1 (*.mbox)").arg(i18n("Gmail Export Files")), QFileDialog::Options()));
}

void FilterGmail::importMails(const QStringList& paths)
{
    SourceWalk walk(this);
    if (!walk.beginFiles(paths)) {
        return;
    }
    FilterInfo* info = filterInfo();
    info->setOverall(0);
    const QStringList folderNames = SourceWalk::folderNamesOf(paths);
    const LabelPolicy policy = d->policy;
    for (int index = 0; index < paths.size(); ++index) {
        const QString& path = paths.at(index);
        QFile source;
        if (!walk.openMailbox(QFile::encodeName(path), source, path)) {
            continue;
        }
        const bool stream = source.isSequential();
        const qint64 size = stream ? 0 : source.size();
        const QString top = QStringLiteral("GMAIL-%1").arg(folderNames.at(index));
        info->setCurrent(0);
        info->addInfoLogEntry(i18n("Importing emails from %1...", path));
        info->setFrom(path);
        info->setTo(top);

        const auto route = [&top, policy](const QByteArray& head) {
            TarnMime::Message message;
            message.setContent(head);
            message.parse();
            const std::optional<TarnMime::Header> labels = message.headerByType("X-Gmail-Labels");
            QList<MessageDelivery::Destination> to;
            for (const Placement& p : place(labels ? labels->asUnicodeString() : QString(), policy)) {
                // The labels are the export's own record of the message's state.
                MessageMetadata metadata;
                metadata.status.setRead(p.read);
                metadata.status.setDeleted(p.deleted);
                metadata.status.setKeywords(p.keywords);
                metadata.statusRecorded = true;
                to << MessageDelivery::Destination{top + QLatin1Char('/') + p.folderPath, metadata};
            }
            return to;
        };
        MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
        const int count = paths.size();
        walk.delivery().deliverMailbox(splitter, source, route, path, [&](MailboxSplitter& cut) {
            const int current = stream ? 0 : Progress::filePercent(cut.position(), size);
            info->setCurrent(current);
            info->setOverall(Progress::overallPercent(index + 1, count, current));
        });
        walk.finishMailbox(path, top);
        if (walk.shouldStop()) {
            break;
        }
    }
    walk.writeCanceled();
    walk.endProgress();
}

} // namespace Ferry
