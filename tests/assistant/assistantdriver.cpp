// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "assistantdriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace AssistantDriver {

namespace {

// Creates missing parent directories first, since opening a file for writing does not. Returns
// false when the file cannot be opened or fewer bytes than given were written.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A message as it lies in the store: in the mailbox, a separator line comes before it.
QByteArray message(int n, const QByteArray& folder)
{
    return "Message-ID: <" + QByteArray::number(n) + "." + folder
        + "@example.org>\nSubject: message " + QByteArray::number(n) + " of " + folder + "\n\nBody of message "
        + QByteArray::number(n) + ".\n";
}

// Adds the folders directly in `dir` to `out`, then calls itself for their subfolders. `prefix` is
// either empty or ends in a slash, so a key is simply the prefix plus the directory name.
void walk(const QDir& dir, const QString& prefix, QMap<QString, QList<QByteArray>>& out)
{
    // Names starting with a dot are hidden and not listed, so the ".directory" containers are
    // reached only through the folder they belong to.
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QDir folder(dir.filePath(name));
        // Without "cur" it is no maildir; whatever lies below it is skipped too.
        if (!folder.exists(QStringLiteral("cur"))) {
            continue;
        }
        // The lookup creates the entry, so a folder without messages still appears, with an empty
        // list.
        QList<QByteArray>& messages = out[prefix + name];
        // Messages in "new" come before those in "cur"; name order holds within each of the two
        // only.
        for (const char* sub : {"new", "cur"}) {
            const QDir files(folder.filePath(QLatin1String(sub)));
            for (const QString& file : files.entryList(QDir::Files, QDir::Name)) {
                QFile f(files.filePath(file));
                if (f.open(QIODevice::ReadOnly)) {
                    messages << f.readAll();
                }
            }
        }
        // Subfolders lie beside their parent, not in it: those of Inbox are in ".Inbox.directory",
        // where Work gets the key "Inbox/Work".
        const QDir children(dir.filePath(QLatin1Char('.') + name + QLatin1String(".directory")));
        if (children.exists()) {
            walk(children, prefix + name + QLatin1Char('/'), out);
        }
    }
}

} // namespace

QString profileDirectory(const QString& home)
{
    return home + QLatin1String("/.thunderbird/ab12.default");
}

QMap<QString, QList<QByteArray>> makeThunderbirdProfile(const QString& home, int inboxMessages)
{
    const QString settings = home + QLatin1String("/.thunderbird");
    // A second profile, without mail, whose name comes first: the chooser has to
    // prefer the default one by its mark, not by its place.
    writeFile(settings + QLatin1String("/profiles.ini"),
              "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=ab12.default\n"
              "Default=1\n\n[Profile1]\nName=Archive\nIsRelative=1\nPath=x9yz.archive\n");
    QDir().mkpath(settings + QLatin1String("/x9yz.archive"));
    const QString local = profileDirectory(home) + QLatin1String("/Mail/Local Folders/");
    // Paths as they lie on disk. Dropping ".sbd" gives the store path, so "Inbox.sbd/Work" is
    // expected as "Thunderbird-Import/Inbox/Work".
    const QList<QPair<QString, int>> files{{QStringLiteral("Inbox"), inboxMessages},
                                           {QStringLiteral("Inbox.sbd/Work"), 2},
                                           {QStringLiteral("Trash"), 1}};
    QMap<QString, QList<QByteArray>> expected;
    for (const auto& [file, count] : files) {
        QByteArray mbox;
        QList<QByteArray>& messages =
            expected[QStringLiteral("Thunderbird-Import/") + QString(file).remove(QLatin1String(".sbd"))];
        for (int n = 1; n <= count; ++n) {
            messages << message(n, QFileInfo(file).fileName().toUtf8());
            // The separator goes into the mailbox only; the expected message is kept without it.
            mbox += "From - Mon Jan  1 00:00:00 2024\n" + messages.last();
        }
        writeFile(local + file, mbox);
    }
    // Has no entry in `expected`, so an import that took it for a mailbox would show up as an
    // extra folder.
    writeFile(local + QLatin1String("Inbox.msf"), "// an index, never read\n");
    return expected;
}

Step chooseDirectory(const QString& path)
{
    // `path` is captured by value because the step runs later, from the timer.
    return [path](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        // These are the object names inside Qt's own file dialog; a native dialog has no such
        // children and ends up in the branch below.
        auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")) : nullptr;
        QPushButton* accept = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!edit || !accept) {
            qWarning("expected a directory dialog, got %s", widget->metaObject()->className());
            if (auto* other = qobject_cast<QDialog*>(widget)) {
                // Closed even though it is the wrong dialog, as an open modal dialog would keep
                // the test waiting.
                other->reject();
            }
            return;
        }
        // Pasted rather than typed: the completer's popup would take the keys.
        edit->setText(path);
        QTest::mouseClick(accept, Qt::LeftButton);
        if (dialog->isVisible()) {
            dialog->reject(); // not a directory the dialog takes; the caller sees no answer
        }
    };
}

Step acceptProfile(QStringList* entries, QString* current)
{
    // Only the pointers are captured, so what they point to must outlive the step. Entries are
    // appended to what the list already holds.
    return [entries, current](QWidget* widget) {
        auto* combo = widget->findChild<QComboBox*>(QStringLiteral("profile"));
        auto* buttons = widget->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!combo || !buttons) {
            qWarning("expected the profile chooser, got %s", widget->metaObject()->className());
            if (auto* other = qobject_cast<QDialog*>(widget)) {
                other->reject();
            }
            return;
        }
        if (entries) {
            for (int i = 0; i < combo->count(); ++i) {
                *entries << combo->itemText(i);
            }
        }
        // Read before the click on OK, while the chooser is certainly still there.
        if (current) {
            *current = combo->currentText();
        }
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    };
}

Step otherFolder()
{
    return [](QWidget* widget) {
        auto* other = widget->findChild<QPushButton*>(QStringLiteral("otherFolder"));
        if (!other) {
            qWarning("expected the profile chooser, got %s", widget->metaObject()->className());
            if (auto* dialog = qobject_cast<QDialog*>(widget)) {
                dialog->reject();
            }
            return;
        }
        QTest::mouseClick(other, Qt::LeftButton);
    };
}

Step cancel(QString* text)
{
    return [text](QWidget* widget) {
        // `*text` stays untouched when the dialog is not a message box.
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && text) {
            *text = box->text();
        }
        QTest::keyClick(widget, Qt::Key_Escape);
    };
}

// Polls for the active modal widget instead of waiting for a signal, so it also works while a
// dialog's own event loop blocks the test. `steps` must not be empty: the first dialog takes
// steps.at(0) without a check.
QTimer* answerDialogs(QObject* owner, const QList<Step>& steps)
{
    auto* timer = new QTimer(owner);
    // Shared pointers, because the lambda cannot change its captured copies, and both values must
    // last from one timeout to the next.
    auto next = std::make_shared<int>(0);
    // A QPointer turns null when the dialog is deleted, so a later dialog at the same address is
    // not mistaken for the old one.
    auto handled = std::make_shared<QPointer<QWidget>>();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, steps, next, handled] {
        QWidget* dialog = QApplication::activeModalWidget();
        // A dialog already taken care of may still be on its way out.
        if (!dialog || !dialog->isVisible() || dialog == handled->data()) {
            return;
        }
        *handled = dialog;
        // The index moves on before the step runs. With two steps, the second dialog raises it to
        // 2, which equals the size, and the timer stops before that last step is carried out.
        const Step step = steps.at((*next)++);
        if (*next == steps.size()) {
            timer->stop();
        }
        step(dialog);
    });
    timer->start(10);
    return timer;
}

QTimer* answerProfileChooser(QObject* owner)
{
    return answerDialogs(owner, {acceptProfile()});
}

void click(QWizard* wizard, QWizard::WizardButton which)
{
    QAbstractButton* button = wizard->button(which);
    // A real mouse event, so a disabled button does not react, just as for a user.
    QTest::mouseClick(button, Qt::LeftButton);
}

// `root` itself is not a folder and is not part of the keys; a missing root gives an empty map.
QMap<QString, QList<QByteArray>> readStore(const QString& root)
{
    QMap<QString, QList<QByteArray>> out;
    walk(QDir(root), QString(), out);
    return out;
}

} // namespace AssistantDriver
