#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QByteArray>
#include <QSet>

namespace Ferry {

// What a source says about one message. The four states are independent: a message
// can be read and deleted, or replied and forwarded, at the same time.
class FERRY_EXPORT MessageStatus
{
public:
    MessageStatus();
    ~MessageStatus();

    bool isRead() const { return mRead; }
    void setRead(bool read) { mRead = read; }
    bool isDeleted() const { return mDeleted; }
    void setDeleted(bool deleted) { mDeleted = deleted; }
    bool isReplied() const { return mReplied; }
    void setReplied(bool replied) { mReplied = replied; }
    bool isForwarded() const { return mForwarded; }
    void setForwarded(bool forwarded) { mForwarded = forwarded; }

    // Further flags the source keeps beyond the four states, spelt as the store spells
    // flags ("\\Flagged", "\\Draft", "$Label1"); the store keeps them as they are.
    const QSet<QByteArray>& keywords() const { return mKeywords; }
    void setKeywords(const QSet<QByteArray>& keywords) { mKeywords = keywords; }

private:
    bool mRead = false;
    bool mDeleted = false;
    bool mReplied = false;
    bool mForwarded = false;
    QSet<QByteArray> mKeywords;
};

} // namespace Ferry
