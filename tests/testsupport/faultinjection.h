// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// Arms the fault shim (faultshim.c, preloaded into every test program) for one
// scope: the chosen operations on `path` fail with `error`, whoever runs the test.
//
//     QVERIFY2(FaultInjection::active(), FaultInjection::notLoaded());
//     FaultInjection locked(dir + "/Locked", "open", EACCES);
//
// The variables are process-wide and inherited by child processes started while the
// fault is armed.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>

#include <dlfcn.h>

class FaultInjection
{
public:
    // `ops`: comma-separated, of open, opendir, read, write, mkdir (see faultshim.c).
    // `offset`: for read and write, the byte of the file where the fault lies.
    FaultInjection(const QString& path, const char* ops, int error = EIO, qint64 offset = 0)
    {
        qputenv("FERRY_FAULT_OPS", ops);
        qputenv("FERRY_FAULT_ERRNO", QByteArray::number(error));
        qputenv("FERRY_FAULT_OFFSET", QByteArray::number(offset));
        qputenv("FERRY_FAULT_PATH", QFile::encodeName(path));
    }
    ~FaultInjection() { disarm(); }
    FaultInjection(const FaultInjection&) = delete;
    FaultInjection& operator=(const FaultInjection&) = delete;

    // Whether the shim is there to act on the variables.
    static bool active() { return dlsym(RTLD_DEFAULT, "ferry_fault_shim_loaded") != nullptr; }
    static const char* notLoaded()
    {
        return "the fault shim is not preloaded: run the test through ctest, or with "
               "LD_PRELOAD=<build>/tests/testsupport/libferryfaultshim.so";
    }

    // Ends the fault before the scope does.
    void disarm()
    {
        qunsetenv("FERRY_FAULT_PATH");
        qunsetenv("FERRY_FAULT_OPS");
        qunsetenv("FERRY_FAULT_ERRNO");
        qunsetenv("FERRY_FAULT_OFFSET");
    }
};
