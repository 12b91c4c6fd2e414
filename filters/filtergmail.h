// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>
#include <Ferry/Filters/filteroptions.h>

#include <QByteArray>
#include <QSet>
#include <QStringList>

namespace Ferry {

class MessageStatus;

// Imports the mbox files of a Gmail export (Google Takeout), whose messages name their
// labels in the field X-Gmail-Labels. The labels become folders below a folder GMAIL-
// and the file's name, by the policy of the option "labels":
// - "copies" (the default): a copy of the message in the folder of each of its labels;
// - "one": the message in the folder of its first label that is the user's own, its
//   other labels kept as keywords.
// Gmail's own labels: Inbox goes to INBOX; Sent, Drafts, Trash and Spam to folders of
// those names, with the state each means (draft, deleted, junk); Starred is flagged,
// a message without Unread is read; Important, Opened and the Category labels are
// keywords; a message with no label for a folder ("Archived" only) goes to "All
// Mail". Labels in other languages are folders like any other. The field stays in the
// message.
class FERRY_EXPORT FilterGmail : public Filter, public FilterOptions
{
public:
    enum class LabelPolicy {
        Copies,
        One,
    };

    FilterGmail();
    ~FilterGmail() override;

    void import() override;
    // Imports the files `paths`, without asking.
    void importMails(const QStringList& paths);

    LabelPolicy labelPolicy() const;
    void setLabelPolicy(LabelPolicy policy);

    QList<Option> options() const override;
    bool setOption(const QString& name, const QString& value, QString* error) override;

    // Where a message with the labels `labels` (as the field writes them, e.g.
    // `Inbox,"Work, old",Starred`) goes by `policy`: folder paths (below the file's own
    // folder) with the state the message has there.
    struct Placement {
        QString folderPath;
        QSet<QByteArray> keywords;
        bool read = false;
        bool deleted = false;
    };
    static QList<Placement> place(const QString& labels, LabelPolicy policy);
    // The labels of a field's text, in order: split at commas outside double quotes.
    static QStringList splitLabels(const QString& labels);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
