// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterinfo.h"

#include "filterinfogui.h"

namespace Ferry {

namespace {
// The one stop flag of the process: written and read on the GUI thread only.
bool s_terminateASAP = false;
// Whether it was set by a stop request, not by a store fault alone.
bool s_stopRequested = false;
} // namespace

// Relays a filter's reports to the installed sink and keeps the part a host can read back later:
// counts, progress, the source in hand and the reason of a store fault. What is kept is recorded
// whether or not there is a sink, so a run without a display still gives a full result. The sink
// is owned and deleted here, while the record sink is only borrowed. The stop flags belong to the
// process, not to the object, so a stop through one relay is seen by all others, whereas the fault
// reason stays with the relay that was told of it.
class FilterInfo::Private
{
public:
    FilterInfoGui* gui = nullptr;
    bool removeDupMessage = false;
    bool followLinks = false;
    ImportTally tally;
    ImportProgress progress;
    QString storeFault;
    MessageRecordSink* records = nullptr;
    QString from;
};

FilterInfo::FilterInfo()
    : d(std::make_unique<Private>())
{
}

FilterInfo::~FilterInfo()
{
    delete d->gui;
}

void FilterInfo::setFilterInfoGui(FilterInfoGui* gui)
{
    // Installing the same sink again must change nothing: going on would delete it and then keep
    // the dangling pointer.
    if (gui == d->gui) {
        return;
    }
    delete d->gui;
    d->gui = gui;
}

void FilterInfo::setStatusMessage(const QString& status)
{
    if (d->gui) {
        d->gui->setStatusMessage(status);
    }
}

void FilterInfo::setFrom(const QString& from)
{
    d->from = from;
    if (d->gui) {
        d->gui->setFrom(from);
    }
}

void FilterInfo::setTo(const QString& to)
{
    if (d->gui) {
        d->gui->setTo(to);
    }
}

void FilterInfo::setCurrent(const QString& current)
{
    if (d->gui) {
        d->gui->setCurrent(current);
    }
}

void FilterInfo::setCurrent(int percent)
{
    if (d->gui) {
        d->gui->setCurrent(percent);
    }
}

void FilterInfo::setOverall(int percent)
{
    // Kept for a host that reads progress() instead of installing a sink.
    d->progress.overall = percent;
    if (d->gui) {
        d->gui->setOverall(percent);
    }
}

void FilterInfo::addInfoLogEntry(const QString& log)
{
    if (d->gui) {
        d->gui->addInfoLogEntry(log);
    }
}

void FilterInfo::addErrorLogEntry(const QString& log)
{
    // Counted before the sink is looked at, since a host judges the run by this number even when
    // no one shows the line.
    ++d->tally.errorLines;
    if (d->gui) {
        d->gui->addErrorLogEntry(log);
    }
}

void FilterInfo::clear()
{
    if (d->gui) {
        d->gui->clear();
    }
}

void FilterInfo::alert(const QString& message)
{
    ++d->tally.alerts;
    if (d->gui) {
        d->gui->alert(message);
    }
}

void FilterInfo::terminateASAP()
{
    s_terminateASAP = true;
    s_stopRequested = true;
}

bool FilterInfo::isStopRequested()
{
    return s_stopRequested;
}

void FilterInfo::stopForStoreFault(const QString& reason)
{
    // Later faults are often only the consequence of the first, so the first reason that is not
    // empty stays.
    if (d->storeFault.isEmpty()) {
        d->storeFault = reason;
    }
    // s_stopRequested is left as it is, so that isStopRequested() can still tell a fault from a
    // stop someone asked for.
    s_terminateASAP = true;
}

QString FilterInfo::storeFault() const
{
    return d->storeFault;
}

bool FilterInfo::shouldTerminate() const
{
    return s_terminateASAP;
}

void FilterInfo::resetStopFlag()
{
    // Both flags go together; a leftover s_stopRequested would make a store fault in the next run
    // look like a requested stop.
    s_terminateASAP = false;
    s_stopRequested = false;
}

void FilterInfo::setRemoveDupMessage(bool removeDupMessage)
{
    d->removeDupMessage = removeDupMessage;
}

bool FilterInfo::removeDupMessage() const
{
    return d->removeDupMessage;
}

void FilterInfo::setFollowLinks(bool followLinks)
{
    d->followLinks = followLinks;
}

bool FilterInfo::followLinks() const
{
    return d->followLinks;
}

QWidget* FilterInfo::parentWidget() const
{
    return d->gui ? d->gui->parent() : nullptr;
}

void FilterInfo::setRecordSink(MessageRecordSink* sink)
{
    d->records = sink;
}

MessageRecordSink* FilterInfo::recordSink() const
{
    return d->records;
}

QString FilterInfo::from() const
{
    return d->from;
}

const ImportTally& FilterInfo::tally() const
{
    return d->tally;
}

ImportTally& FilterInfo::tally()
{
    return d->tally;
}

void FilterInfo::resetTally()
{
    // Assigned in place, so references handed out by tally() and progress() stay valid and show
    // the fresh values. bytesTotal goes back to -1, meaning not known, rather than to 0.
    d->tally = ImportTally();
    d->progress = ImportProgress();
}

const ImportProgress& FilterInfo::progress() const
{
    return d->progress;
}

ImportProgress& FilterInfo::progress()
{
    return d->progress;
}

} // namespace Ferry
