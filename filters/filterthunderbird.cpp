#include "filterthunderbird.h"

#include "ferry_debug.h"
#include "filedialogs.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "messagestatus.h"
#include "progress.h"
#include "selectthunderbirdprofiledialog_p.h"

#include <tarnconfig.h>
#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

namespace Ferry {

namespace {
const QLatin1String subFolderMarker(".sbd");

// Names that do not begin with a dot: hidden files and "." and ".." are never listed.
QStringList visibleEntries(const QString& dir, QDir::Filters kind)
{
    return QDir(dir).entryList({QStringLiteral("[^.]*")}, kind, QDir::Name);
}

QString joinPath(const QString& dir, const QString& name)
{
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

QString withoutSubFolderMarkers(QString text)
{
    return text.remove(subFolderMarker);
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
    // Files of `dirPath` first, then its subdirectories, depth first.
    void walkMboxTree(const QString& dirPath, const QString& rootFolder, const QString& subFolder);
    // The checks before a mailbox file is split, then the split.
    void importFile(const QString& dirPath, const QString& name, const QString& rootFolder,
                    const QString& subFolder);
    void splitMailbox(const QString& filePath, const QString& rootFolder, const QString& subFolder);
    // False, with a log line, when `path` leads to a file or directory this run
    // has handled already: a symbolic link back into its own ancestry, or a second
    // way to the same place.
    bool markVisited(const QString& path);

    FilterThunderbird* const q;
    QSet<QString> visited; // canonical paths handled in the current run
};

bool FilterThunderbird::Private::isSkippedFile(const QString& name)
{
    return name.endsWith(QLatin1String(".msf")) || name.endsWith(QLatin1String(".dat"))
        || name.endsWith(QLatin1String(".json")) || name.endsWith(QLatin1String(".html"));
}

bool FilterThunderbird::Private::markVisited(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) {
        return true; // nothing to compare; opening it reports the problem
    }
    if (visited.contains(canonical)) {
        q->filterInfo()->addInfoLogEntry(i18n("Skipping %1: already imported through another path.", path));
        return false;
    }
    visited.insert(canonical);
    return true;
}

void FilterThunderbird::Private::walkMboxTree(const QString& dirPath, const QString& rootFolder,
                                              const QString& subFolder)
{
    FilterInfo* info = q->filterInfo();
    if (info->shouldTerminate()) {
        return;
    }
    if (!markVisited(dirPath)) {
        return;
    }
    const QFileInfo dirInfo(dirPath);
    if (!dirInfo.isReadable() || !dirInfo.isExecutable()) {
        info->addErrorLogEntry(i18n("Unable to read folder %1, skipping", dirPath));
        return;
    }

    const QStringList files = visibleEntries(dirPath, QDir::Files);
    for (const QString& file : files) {
        if (info->shouldTerminate()) {
            break;
        }
        importFile(dirPath, file, rootFolder, subFolder);
    }

    const QStringList dirs = visibleEntries(dirPath, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& dir : dirs) {
        if (info->shouldTerminate()) {
            return;
        }
        const QString path = joinPath(dirPath, dir);
        const QString newSubFolder = subFolder.isNull() ? dir : subFolder + QLatin1Char('/') + dir;
        walkMboxTree(path, rootFolder, newSubFolder);
    }
}

void FilterThunderbird::Private::importFile(const QString& dirPath, const QString& name,
                                            const QString& rootFolder, const QString& subFolder)
{
    if (isSkippedFile(name)) {
        return;
    }
    const QString path = joinPath(dirPath, name);
    if (!markVisited(path)) {
        return;
    }
    q->filterInfo()->addInfoLogEntry(i18n("Start import file %1...", name));
    splitMailbox(path, rootFolder, subFolder);
}

void FilterThunderbird::Private::splitMailbox(const QString& filePath, const QString& rootFolder,
                                              const QString& subFolder)
{
    FilterInfo* info = q->filterInfo();
    QFile source(filePath);
    if (!source.open(QIODevice::ReadOnly)) {
        qCWarning(FERRY_LOG).noquote() << QStringLiteral("open(%1) failed: %2").arg(filePath, source.errorString());
        info->alert(i18n("Unable to open %1, skipping", filePath));
        return;
    }

    const QFileInfo fileInfo(source);
    const qint64 size = fileInfo.size();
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
        : q->defaultInstallFolder() + withoutSubFolderMarkers(subFolder) + QLatin1Char('/')
            + fileInfo.completeBaseName();

    // The "From " line that ends a message opens the next one, so every message
    // keeps its own separator line and no line of the file is left out.
    MailboxSplitter::Policy policy;
    policy.separator = MailboxSplitter::Separator::OpensNextMessage;
    MailboxSplitter splitter(&source, policy);
    while (!splitter.atEnd()) {
        QTemporaryFile messageFile(QDir::tempPath() + QStringLiteral("/ferry-thunderbird-XXXXXX"));
        messageFile.open();
        splitter.writeNextMessage(&messageFile);
        // A message file that could not be created or written in full (a full or
        // missing temporary directory) would reach the store cut short: leave it out.
        const bool written = messageFile.isOpen() && messageFile.flush() && messageFile.error() == QFileDevice::NoError;
        if (!written) {
            qCWarning(FERRY_LOG).noquote()
                << QStringLiteral("write(%1) failed: %2").arg(messageFile.fileTemplate(), messageFile.errorString());
        }
        if (!written
            || !q->importMessage(folderPath, messageFile.fileName(), info->removeDupMessage(), MessageStatus())) {
            info->addErrorLogEntry(i18n("Could not import %1", messageFile.fileName()));
        }

        info->setCurrent(Progress::filePercent(source.pos(), size));
        if (info->shouldTerminate()) {
            return;
        }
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

    const QString home = QDir::homePath();
    const QFileInfo dirInfo(mailDir());
    if (mailDir() == home || mailDir() == home + QLatin1Char('/')) {
        info->addErrorLogEntry(i18n("No files found for import."));
    } else if (!dirInfo.isDir() || !dirInfo.isReadable() || !dirInfo.isExecutable()) {
        info->addErrorLogEntry(i18n("Unable to read folder %1, skipping", mailDir()));
    } else {
        info->setOverall(0);
        d->markVisited(mailDir());

        const QStringList dirs = visibleEntries(mailDir(), QDir::Dirs | QDir::NoDotAndDotDot);
        const int count = dirs.count();
        int index = 0;
        for (const QString& dir : dirs) {
            if (info->shouldTerminate()) {
                break;
            }
            ++index;
            d->walkMboxTree(joinPath(mailDir(), dir), dir, dir);
            // i of n in single precision, truncated: the file percentage's arithmetic.
            info->setOverall(Progress::filePercent(index, count));
        }

        const QStringList files = visibleEntries(mailDir(), QDir::Files);
        for (const QString& file : files) {
            if (info->shouldTerminate()) {
                break;
            }
            d->importFile(mailDir(), file, file, QString());
        }

        info->addInfoLogEntry(i18n("Finished importing emails from %1", mailDir()));
        if (countDuplicates() > 0) {
            info->addInfoLogEntry(i18np("1 duplicate message not imported", "%1 duplicate messages not imported",
                                        countDuplicates()));
        }
    }
    if (info->shouldTerminate()) {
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
