// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QString>

class QWidget;

namespace Ferry {

// Receiver of everything a running import reports. Every operation does nothing by
// default, so a host overrides only what it shows. Installed on a FilterInfo, which
// owns it from then on.
class FERRY_EXPORT FilterInfoGui
{
public:
    FilterInfoGui();
    virtual ~FilterInfoGui();

    virtual void setStatusMessage(const QString& status);
    virtual void setFrom(const QString& from);
    virtual void setTo(const QString& to);
    virtual void setCurrent(const QString& current);
    virtual void setCurrent(int percent);
    virtual void setOverall(int percent);
    virtual void addInfoLogEntry(const QString& log);
    virtual void addErrorLogEntry(const QString& log);
    virtual void clear();
    virtual void alert(const QString& message);
    // The window that file and directory dialogs are parented to; null by default.
    virtual QWidget* parent() const;

private:
    Q_DISABLE_COPY(FilterInfoGui)
};

} // namespace Ferry
