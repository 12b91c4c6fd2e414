#pragma once

#include <QTest>

// The sample mailboxes are part of the repository (tests/data/corpora): one that
// cannot be read fails the test, never lets it pass unseen.
#define FERRY_REQUIRE_CORPUS(available)                                                                        \
    do {                                                                                                       \
        if (!(available)) {                                                                                    \
            QFAIL("sample mailbox missing from tests/data/corpora");                                           \
        }                                                                                                      \
    } while (false)
