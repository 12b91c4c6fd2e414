// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "messagestatus.h"

#include <messageflags.h>
#include <tarnmimemessage.h>

namespace Ferry {

namespace {

namespace Flags = Cellar::MessageFlags;

// A state that a header can record. Flagged and draft are no state of their own here
// but keywords of the store's spelling.
enum class State { Read, Replied, Forwarded, Deleted, Flagged, Draft };

void apply(MessageStatus& status, State state)
{
    switch (state) {
    case State::Read:
        status.setRead(true);
        break;
    case State::Replied:
        status.setReplied(true);
        break;
    case State::Forwarded:
        status.setForwarded(true);
        break;
    case State::Deleted:
        status.setDeleted(true);
        break;
    case State::Flagged:
        status.addKeyword(Flags::Flagged);
        break;
    case State::Draft:
        status.addKeyword(Flags::Draft);
        break;
    }
}

struct LetterRow {
    char letter;
    State state;
};

// "Status": what mutt, Python's mailbox and Dovecot write. "O" (old: no longer new)
// records nothing the store keeps.
constexpr LetterRow StatusLetters[] = {
    {'R', State::Read},
};

// "X-Status": mutt's, Python's mailbox's, Dovecot's ("T" draft beside "A", "F", "D")
// and the older mbox writers' letters.
constexpr LetterRow XStatusLetters[] = {
    {'R', State::Read},    {'A', State::Replied}, {'P', State::Forwarded},
    {'D', State::Deleted}, {'F', State::Flagged}, {'T', State::Draft},
};

struct BitRow {
    quint32 bit;
    State state;
};

// "X-Mozilla-Status", the message flags of the Mozilla family's mbox files.
constexpr BitRow MozillaStatusBits[] = {
    {0x0001, State::Read},    {0x0002, State::Replied},   {0x0004, State::Flagged},
    {0x0008, State::Deleted}, {0x1000, State::Forwarded},
};

// Keywords that stand for a state of their own.
struct KeywordRow {
    const char* keyword;
    State state;
};
constexpr KeywordRow StateKeywords[] = {
    {"$Forwarded", State::Forwarded},
};

// The fields that record a state, looked up together.
enum StateField { StatusField, XStatusField, MozillaStatusField, MozillaKeysField, KeywordsField, StateFieldCount };
constexpr const char* StateFieldNames[StateFieldCount] = {"Status", "X-Status", "X-Mozilla-Status", "X-Mozilla-Keys",
                                                          "X-Keywords"};

// The raw text of a field, folding undone, or empty.
QByteArray rawValue(const std::optional<TarnMime::Header>& field)
{
    return field ? field->rawValue().simplified() : QByteArray();
}

void applyLetters(MessageStatus& status, const QByteArray& letters, const LetterRow* begin, const LetterRow* end)
{
    for (const char c : letters) {
        for (const LetterRow* row = begin; row != end; ++row) {
            if (row->letter == c) {
                apply(status, row->state);
            }
        }
    }
}

void applyKeywords(MessageStatus& status, const QByteArray& value)
{
    QByteArray spaced = value;
    spaced.replace(',', ' ');
    for (const QByteArray& word : spaced.split(' ')) {
        if (word.isEmpty()) {
            continue;
        }
        bool isState = false;
        for (const KeywordRow& row : StateKeywords) {
            if (word == row.keyword) {
                apply(status, row.state);
                isState = true;
            }
        }
        if (!isState) {
            status.addKeyword(word);
        }
    }
}

} // namespace

MessageStatus::MessageStatus() = default;
MessageStatus::~MessageStatus() = default;

MessageStatus MessageStatus::fromHeaders(const TarnMime::Message& headers)
{
    MessageStatus status;
    std::optional<TarnMime::Header> fields[StateFieldCount];
    headers.firstHeadersByType(StateFieldNames, StateFieldCount, fields);
    applyLetters(status, rawValue(fields[StatusField]), std::begin(StatusLetters), std::end(StatusLetters));
    applyLetters(status, rawValue(fields[XStatusField]), std::begin(XStatusLetters), std::end(XStatusLetters));
    const QByteArray mozilla = rawValue(fields[MozillaStatusField]);
    bool ok = false;
    const quint32 bits = mozilla.toUInt(&ok, 16);
    if (ok) {
        for (const BitRow& row : MozillaStatusBits) {
            if (bits & row.bit) {
                apply(status, row.state);
            }
        }
    }
    applyKeywords(status, rawValue(fields[MozillaKeysField]));
    applyKeywords(status, rawValue(fields[KeywordsField]));
    return status;
}

MessageMetadata MessageMetadata::fromStatus(const MessageStatus& status)
{
    MessageMetadata metadata;
    metadata.status = status;
    metadata.statusRecorded = !status.isEmpty();
    return metadata;
}

} // namespace Ferry
