#pragma once

#include <QTest>

// A test over the shared sample mailboxes skips where they are not there, except in
// CI, where they always are: there a missing sample fails the test instead of
// letting it pass unseen.
#define FERRY_REQUIRE_CORPUS(available)                                                                        \
    do {                                                                                                       \
        if (!(available)) {                                                                                    \
            if (qEnvironmentVariableIsSet("CI")) {                                                             \
                QFAIL("sample mailboxes missing, and CI always has them");                                     \
            }                                                                                                  \
            QSKIP("sample mailboxes not available");                                                           \
        }                                                                                                      \
    } while (false)
