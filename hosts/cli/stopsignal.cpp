// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "stopsignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Ctrl-C, a kill, and the terminal going away (a closed ssh session, a closed
// terminal window): each ends the run the same way, with its summary.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int s_fds[2] = {-1, -1};

void onSignal(int signal)
{
    const char byte = 1;
    // Only async-signal-safe calls here.
    (void)!::write(s_fds[0], &byte, 1);
    std::signal(signal, SIG_DFL);
}
} // namespace

StopSignal::StopSignal(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0) {
        return;
    }
    ::fcntl(s_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(s_fds[1], F_SETFL, O_NONBLOCK);
    mNotifier = new QSocketNotifier(s_fds[1], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &StopSignal::onReadable);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : StopSignals) {
        sigaction(signal, &action, nullptr);
    }
}

StopSignal::~StopSignal()
{
    for (const int signal : StopSignals) {
        std::signal(signal, SIG_DFL);
    }
    delete mNotifier;
    for (int& fd : s_fds) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void StopSignal::onReadable()
{
    char buffer[16];
    while (::read(s_fds[1], buffer, sizeof(buffer)) > 0) {
    }
    if (!mReceived) {
        mReceived = true;
        Q_EMIT stopRequested();
    }
}
