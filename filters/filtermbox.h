// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

#include <QStringList>

namespace Ferry {

// Imports mbox files the user picks. Each file becomes one folder "MBOX-<base name>";
// the "From " separator lines are left out of the messages, nothing else is changed.
class FERRY_EXPORT FilterMBox : public Filter
{
public:
    FilterMBox();
    ~FilterMBox() override;

    void import() override;
    // Imports `fileNames` in list order, without asking.
    void importMails(const QStringList& fileNames);

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
