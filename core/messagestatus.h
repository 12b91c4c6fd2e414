#pragma once

#include "ferry_export.h"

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

private:
    bool mRead = false;
    bool mDeleted = false;
    bool mReplied = false;
    bool mForwarded = false;
};

} // namespace Ferry
