// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QString>

#include <functional>

class QWidget;

// Draws every page of the import assistant into `outDir`: with a Thunderbird profile
// found in a made-up home, and the run page in the middle of its import. `save`
// writes one picture. False when a picture could not be made.
bool renderAssistant(const QString& outDir, const std::function<bool(QWidget*, const QString&)>& save);
