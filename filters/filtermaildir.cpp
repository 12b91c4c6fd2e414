// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filtermaildir.h"

#include "filedialogs.h"
#include "maildirtree_p.h"

#include <tarni18n.h>

#include <QDir>

namespace Ferry {

namespace {
// Sets up and starts an import of Skiff's maildir folders; the walking and delivering are left to
// the shared maildir tree code. The constructor fills a set of walk options once, and each import
// passes them on unchanged together with the chosen directory. The folder name here is used in
// three places that must agree: the description shown to the user, the top folder of the import,
// and the prefix cut from folder names for display.
const QString TopFolder = QStringLiteral("Skiff-Import");
}

class FilterSkiff_maildir::Private
{
public:
    MaildirTree::WalkOptions options;
};

FilterSkiff_maildir::FilterSkiff_maildir()
    : Filter(i18n("Import Skiff Maildirs and Folder Structure"), QStringLiteral("Ferry developers"),
             i18n("<p><b>Skiff import filter</b></p>"
                  "<p>Select the base directory of the Skiff mailfolder you want to import.</p>"
                  "<p><b>Note:</b> Never select your current local Skiff maildir (usually ~/Mail or"
                  " ~/.tarn/share/apps/skiff/mail ): in this case, Gangway may become stuck in a continuous loop. </p>"
                  "<p>This filter does not import Skiff mailfolders with mbox files.</p>"
                  "<p>Since it is possible to recreate the folder structure, the folders will be stored under: ")
                 + QLatin1Char('"') + TopFolder + QLatin1Char('"') + i18n(" in your local folder.</p>"))
    , d(std::make_unique<Private>())
{
    // Its length is also what the display function below cuts off: "Skiff-Import" has 12
    // characters, so "Skiff-Import/work" is shown as "/work".
    d->options.topFolder = TopFolder;
    d->options.naming = MaildirTree::Naming::DirectoryContainers;
    // None of these is the ending of another, so ".index" does not stand in for ".index.ids" and
    // each has to be listed.
    d->options.skippedEndings = {QStringLiteral(".index"), QStringLiteral(".index.ids"),
                                 QStringLiteral(".index.sorted"), QStringLiteral(".uidcache")};
    d->options.storeSpelling = true;
    // The folder as the user knows it: the path below the top-level folder.
    d->options.shownFolder = [](const QString& folderPath) { return folderPath.mid(TopFolder.size()); };
}

FilterSkiff_maildir::~FilterSkiff_maildir() = default;

void FilterSkiff_maildir::import()
{
    // Done before the dialog, so the duplicate count is cleared even when the user cancels.
    clearCountDuplicate();
    const QString chosen = FileDialogs::instance()->getExistingDirectory(nullptr, QString(), QDir::homePath(),
                                                                         QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return;
    }
    importMails(chosen);
}

void FilterSkiff_maildir::importMails(const QString& maildir)
{
    MaildirTree::importMails(this, maildir, d->options);
}

} // namespace Ferry
