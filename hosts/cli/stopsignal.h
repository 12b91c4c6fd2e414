// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a signal of the event loop. The handler itself only
// writes one byte to a pipe; the stop request reaches the import from the loop,
// which runs while the store works on a message. A second Ctrl-C ends the process
// at once (the store stays consistent: nothing partial is ever visible in it).
class StopSignal : public QObject
{
    Q_OBJECT
public:
    explicit StopSignal(QObject* parent = nullptr);
    ~StopSignal() override;

    bool received() const { return mReceived; }

Q_SIGNALS:
    void stopRequested();

private:
    void onReadable();

    QSocketNotifier* mNotifier = nullptr;
    bool mReceived = false;
};
