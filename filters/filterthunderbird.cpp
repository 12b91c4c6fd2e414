#include "filterthunderbird.h"

#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "messagedelivery.h"
#include "messagestatus.h"
#include "progress.h"
#include "selectthunderbirdprofiledialog_p.h"
#include "sourcetree.h"

#include <tarnconfig.h>
#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

namespace Ferry {

namespace {
const QLatin1String subFolderMarker(".sbd");

QString withoutSubFolderMarkers(QString text)
{
    return text.remove(subFolderMarker);
}

// A hidden file is taken for a mailbox only when it reads like one; the tree's other
// files are read as mailboxes whatever they hold.
bool looksLikeMailbox(const QByteArray& native)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return true; // opening it reports the problem
    }
    char head[5] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return n <= 0 || MailboxSplitter::isSeparator(head, n);
}
} // namespace

class FilterThunderbird::Private
{
public:
    explicit Private(FilterThunderbird* q)
        : q(q)
    {
    }

    static bool isSkippedFile(const QString& name);
    // Files of `dir` first, then its subdirectories, depth first.
    void walkMboxTree(const QByteArray& dir, const QString& rootFolder, const QString& subFolder);
    // The mailbox files among `entries`, in order; `subFolder` null at the top level.
    void importFiles(const QList<SourceEntry>& entries, const QString& rootFolder, const QString& subFolder);
    void splitMailbox(const SourceEntry& file, const QString& mailboxName, const QString& rootFolder,
                      const QString& subFolder);
    // False, with a log line, when `native` leads to a file or directory this run
    // has handled already: a symbolic link back into its own ancestry, or a second
    // way to the same place.
    bool markVisited(const QByteArray& native);
    QString shown(const QByteArray& native) const { return SourceTree::displayName(native); }

    FilterThunderbird* const q;
    std::unique_ptr<MessageDelivery> delivery;
    QSet<QByteArray> visited; // canonical paths handled in the current run
};

bool FilterThunderbird::Private::isSkippedFile(const QString& name)
{
    return name.endsWith(QLatin1String(".msf")) || name.endsWith(QLatin1String(".dat"))
        || name.endsWith(QLatin1String(".json")) || name.endsWith(QLatin1String(".html"));
}

bool FilterThunderbird::Private::markVisited(const QByteArray& native)
{
    const QByteArray canonical = SourceTree::canonicalPath(native);
    if (canonical.isEmpty()) {
        return true; // nothing to compare; opening it reports the problem
    }
    if (visited.contains(canonical)) {
        q->filterInfo()->addInfoLogEntry(i18n("Skipping %1: already imported through another path.", shown(native)));
        return false;
    }
    visited.insert(canonical);
    return true;
}

void FilterThunderbird::Private::walkMboxTree(const QByteArray& dir, const QString& rootFolder,
                                              const QString& subFolder)
{
    FilterInfo* info = q->filterInfo();
    if (delivery->shouldStop()) {
        return;
    }
    if (!markVisited(dir)) {
        return;
    }
    QList<SourceEntry> entries;
    QString error;
    if (!SourceTree::list(dir, &entries, &error)) {
        qCWarning(FERRY_LOG).noquote() << error;
        delivery->reportFailedSource(i18n("Unable to read folder %1, skipping", shown(dir)));
        return;
    }

    importFiles(entries, rootFolder, subFolder);

    for (const SourceEntry& entry : std::as_const(entries)) {
        if (entry.kind != SourceEntry::Kind::Directory) {
            continue;
        }
        if (info->shouldTerminate()) {
            return;
        }
        // A hidden directory is walked when it holds the subfolders of a (hidden) mailbox.
        if (entry.isHidden() && !entry.name.endsWith(subFolderMarker)) {
            info->addInfoLogEntry(i18n("Skipped hidden folder %1.", shown(entry.nativePath)));
            continue;
        }
        const QString newSubFolder = subFolder.isNull() ? entry.name : subFolder + QLatin1Char('/') + entry.name;
        walkMboxTree(entry.nativePath, rootFolder, newSubFolder);
    }
}

void FilterThunderbird::Private::importFiles(const QList<SourceEntry>& entries, const QString& rootFolder,
                                             const QString& subFolder)
{
    FilterInfo* info = q->filterInfo();
    QList<SourceEntry> files;
    QStringList names;
    for (const SourceEntry& entry : entries) {
        if (entry.kind == SourceEntry::Kind::Directory || isSkippedFile(entry.name)) {
            continue;
        }
        if (entry.kind == SourceEntry::Kind::Other) {
            delivery->reportFailedSource(i18n("%1 is not a regular file and was not imported.", shown(entry.nativePath)));
            continue;
        }
        if (entry.isHidden() && !looksLikeMailbox(entry.nativePath)) {
            info->addInfoLogEntry(i18n("Skipped %1: it is not a mailbox file.", shown(entry.nativePath)));
            continue;
        }
        files << entry;
        names << entry.name;
    }
    // Below the top level a mailbox is named without its last dot-suffix, unless two
    // mailboxes of the directory would then share a folder.
    const QStringList mailboxNames = SourceTree::mailboxFolderNames(names);
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (info->shouldTerminate()) {
            break;
        }
        const SourceEntry& file = files.at(i);
        if (!markVisited(file.nativePath)) {
            continue;
        }
        info->addInfoLogEntry(i18n("Start import file %1...", file.name));
        splitMailbox(file, mailboxNames.at(i), subFolder.isNull() ? file.name : rootFolder, subFolder);
    }
}

void FilterThunderbird::Private::splitMailbox(const SourceEntry& file, const QString& mailboxName,
                                              const QString& rootFolder, const QString& subFolder)
{
    FilterInfo* info = q->filterInfo();
    const QString filePath = shown(file.nativePath);
    QFile source;
    QString error;
    if (!SourceTree::openMailbox(file.nativePath, source, *delivery, &error)) {
        if (error.isEmpty()) {
            return; // stopped
        }
        qCWarning(FERRY_LOG).noquote() << error;
        ++info->tally().failedSources;
        info->alert(i18n("Unable to open %1, skipping", filePath));
        return;
    }

    const qint64 size = source.size();
    info->setCurrent(0);

    QString from = filePath;
    if (from.length() > 20) {
        from.replace(q->mailDir(), QStringLiteral("../"));
        from.remove(subFolderMarker);
    }
    info->setFrom(from);
    info->setTo(subFolder.isNull() ? QString() : withoutSubFolderMarkers(subFolder));

    const QString folderPath = subFolder.isNull()
        ? withoutSubFolderMarkers(q->defaultInstallFolder() + rootFolder)
        : q->defaultInstallFolder() + withoutSubFolderMarkers(subFolder) + QLatin1Char('/') + mailboxName;

    // The "From " line that ends a message opens the next one, so every message
    // keeps its own separator line and no line of the file is left out.
    MailboxSplitter::Policy policy;
    policy.separator = MailboxSplitter::Separator::OpensNextMessage;
    MailboxSplitter splitter(&source, policy);
    int message = 0;
    while (!splitter.atEnd()) {
        ++message;
        splitter.writeNextMessage(delivery->begin());
        delivery->commit(folderPath, MessageStatus(), i18n("message %1 of %2", message, filePath));

        info->setCurrent(Progress::filePercent(splitter.position(), size));
        if (delivery->shouldStop()) {
            return;
        }
    }
    if (splitter.readFailed()) {
        delivery->reportFailedSource(i18n("Could not read %1 past byte %2: %3", filePath,
                                          QString::number(splitter.position()), source.errorString()));
    }
}

FilterThunderbird::FilterThunderbird()
    : Filter(i18n("Import Thunderbird/Mozilla Local Mails and Folder Structure"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>Thunderbird/Mozilla import filter</b></p>"
                  "<p>Select your base Thunderbird/Mozilla mailfolder"
                  " (usually ~/.thunderbird/*.default/Mail/Local Folders/).</p>"
                  "<p><b>Note:</b> Never choose a Folder which <u>does not</u> contain mbox-files (for example,"
                  " a maildir): if you do, you will get many new folders.</p>"
                  "<p>Since it is possible to recreate the folder structure, the folders"
                  " will be stored under: \"Thunderbird-Import\".</p>"))
    , d(std::make_unique<Private>(this))
{
}

FilterThunderbird::~FilterThunderbird() = default;

QString FilterThunderbird::defaultSettingsPath()
{
    return QDir::homePath() + QLatin1String("/.thunderbird/");
}

QString FilterThunderbird::defaultInstallFolder() const
{
    return QStringLiteral("Thunderbird-Import/");
}

QString FilterThunderbird::settingsPath()
{
    return defaultSettingsPath();
}

void FilterThunderbird::import()
{
    QString startDir = settingsPath();
    if (!QDir(startDir).exists()) {
        startDir = QDir::homePath();
    }
    const QString chosen = FileDialogs::instance()->getExistingDirectory(nullptr, QString(), startDir,
                                                                         QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return;
    }
    const QString localFolders = chosen + QLatin1String("/Mail/Local Folders/");
    importMails(QDir(localFolders).exists() ? localFolders : chosen);
}

void FilterThunderbird::importMails(const QString& maildir)
{
    FilterInfo* info = filterInfo();
    if (maildir.isEmpty()) {
        info->alert(i18n("No directory selected."));
        return;
    }
    setMailDir(maildir);
    d->visited.clear();
    d->delivery = std::make_unique<MessageDelivery>(this);

    const QString home = QDir::homePath();
    const QByteArray root = QFile::encodeName(mailDir());
    QList<SourceEntry> entries;
    QString error;
    bool walked = false;
    if (mailDir() == home || mailDir() == home + QLatin1Char('/')) {
        info->addErrorLogEntry(i18n("No files found for import."));
    } else if (!SourceTree::list(root, &entries, &error)) {
        qCWarning(FERRY_LOG).noquote() << error;
        d->delivery->reportFailedSource(i18n("Unable to read folder %1, skipping", mailDir()));
    } else {
        info->setOverall(0);
        d->markVisited(root);

        QList<SourceEntry> dirs;
        for (const SourceEntry& entry : std::as_const(entries)) {
            if (entry.kind != SourceEntry::Kind::Directory) {
                continue;
            }
            if (entry.isHidden() && !entry.name.endsWith(subFolderMarker)) {
                info->addInfoLogEntry(i18n("Skipped hidden folder %1.", d->shown(entry.nativePath)));
                continue;
            }
            dirs << entry;
        }
        const int count = dirs.count();
        int index = 0;
        for (const SourceEntry& dir : std::as_const(dirs)) {
            if (info->shouldTerminate()) {
                break;
            }
            ++index;
            d->walkMboxTree(dir.nativePath, dir.name, dir.name);
            // i of n in single precision, truncated: the file percentage's arithmetic.
            info->setOverall(Progress::filePercent(index, count));
        }

        if (!info->shouldTerminate()) {
            d->importFiles(entries, QString(), QString());
        }

        writeFinishedLines(i18n("Finished importing emails from %1", mailDir()), [](int count) {
            return i18np("1 duplicate message not imported", "%1 duplicate messages not imported", count);
        });
        walked = true;
    }
    d->delivery.reset();
    if (!walked && info->shouldTerminate()) {
        info->addInfoLogEntry(i18n("Finished import, canceled by user."));
    }
    info->setCurrent(100);
    info->setOverall(100);
}

QMap<QString, QString> FilterThunderbird::listProfile(QString& defaultProfilePath, const QString& settingsFolder)
{
    QMap<QString, QString> profiles;
    const QString profileFile = settingsFolder + QLatin1String("/profiles.ini");
    if (!QFileInfo::exists(profileFile)) {
        return profiles;
    }

    const TarnConfig config(profileFile);
    static const QRegularExpression profileGroup(QStringLiteral("Profile\\d+"));
    QStringList groups;
    const QStringList allGroups = config.groupList();
    for (const QString& group : allGroups) {
        if (group.contains(profileGroup)) {
            groups.append(group);
        }
    }

    if (groups.count() == 1) {
        const TarnConfigGroup group = config.group(groups.first());
        const QString path = group.readEntry(QStringLiteral("Path"));
        defaultProfilePath = path;
        profiles.insert(group.readEntry(QStringLiteral("Name")), path);
        return profiles;
    }
    for (const QString& name : std::as_const(groups)) {
        const TarnConfigGroup group = config.group(name);
        const QString path = group.readEntry(QStringLiteral("Path"));
        if (group.hasKey(QStringLiteral("Default")) && group.readEntry(QStringLiteral("Default"), 0) == 1) {
            defaultProfilePath = path;
        }
        profiles.insert(group.readEntry(QStringLiteral("Name")), path);
    }
    return profiles;
}

QString FilterThunderbird::profileDirectory(const QString& settingsFolder, const QString& name, QString* error)
{
    QString defaultPath;
    const QMap<QString, QString> profiles = listProfile(defaultPath, settingsFolder);
    if (profiles.isEmpty()) {
        *error = QStringLiteral("no profiles found in %1")
                     .arg(QDir(settingsFolder).filePath(QStringLiteral("profiles.ini")));
        return QString();
    }
    QString path;
    if (!name.isEmpty()) {
        if (!profiles.contains(name)) {
            *error = QStringLiteral("no profile named '%1'; profiles: %2")
                         .arg(name, profiles.keys().join(QStringLiteral(", ")));
            return QString();
        }
        path = profiles.value(name);
    } else if (profiles.size() == 1) {
        path = profiles.first();
    } else {
        QStringList names;
        for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
            names << (it.value() == defaultPath ? it.key() + QStringLiteral(" (default)") : it.key());
        }
        *error = QStringLiteral("several profiles, name one with --profile NAME: %1")
                     .arg(names.join(QStringLiteral(", ")));
        return QString();
    }
    // Profile paths are relative to the settings folder unless written absolute.
    return QDir::isAbsolutePath(path) ? path : QDir(settingsFolder).filePath(path);
}

QString FilterThunderbird::defaultProfile(const QString& settingsFolder, QWidget* parent)
{
    QString defaultProfilePath;
    const QMap<QString, QString> profiles = listProfile(defaultProfilePath, settingsFolder);
    if (profiles.isEmpty()) {
        return QString();
    }
    if (profiles.count() == 1) {
        return defaultProfilePath;
    }

    QPointer<SelectThunderbirdProfileDialog> dialog = new SelectThunderbirdProfileDialog(parent);
    dialog->setProfiles(profiles, defaultProfilePath);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The dialog may have gone with its parent while it ran.
    const QString chosen = (accepted && dialog) ? dialog->chosenProfilePath() : defaultProfilePath;
    delete dialog;
    return chosen;
}

QString FilterThunderbird::isMailerFound()
{
    const QString settings = defaultSettingsPath();
    if (!QDir(settings).exists()) {
        return QString();
    }
    QString unused;
    const QMap<QString, QString> profiles = listProfile(unused, settings);
    for (const QString& path : profiles) {
        const QStringList mailDirs = QDir(settings + QLatin1Char('/') + path)
                                         .entryList({QStringLiteral("ImapMail"), QStringLiteral("Mail")},
                                                    QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        if (!mailDirs.isEmpty()) {
            return i18nc("name of thunderbird application", "Thunderbird");
        }
    }
    return QString();
}

} // namespace Ferry
