// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QString>

class QWidget;

namespace Ferry {

// What the user answered in the profile chooser.
struct ProfileChoice {
    enum class Answer {
        Profile,     // a profile: `directory` is its directory
        OtherFolder, // the user wants to pick a folder of their own
        Cancelled,
    };
    Answer answer = Answer::Cancelled;
    QString directory; // absolute; empty unless the answer is Profile
};

// The profile chooser for a host that starts an import of the Thunderbird family
// itself, so that the user picks a profile by the name they gave it rather than a
// folder named by a hash: the profiles listed in `settingsFolder`/profiles.ini by
// name, the default one current, with OK, Cancel and "Other folder...". Modal over
// `parent`. Without a profile to offer there is no dialog and the answer is
// OtherFolder. A profile path written relative in profiles.ini is taken relative to
// `settingsFolder`.
FERRY_EXPORT ProfileChoice selectThunderbirdProfile(const QString& settingsFolder, QWidget* parent);

} // namespace Ferry
