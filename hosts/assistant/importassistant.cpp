// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "importassistant.h"

#include "filterpage.h"
#include "infopage.h"
#include "optionspage.h"
#include "runpage.h"
#include "summarypage.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <tarni18n.h>

// Builds the wizard's pages around one mState, which each page gets by pointer, and decides what
// leaving means while an import runs. reject() then asks the run to stop at once and keeps the
// window open, while Escape and closing the window go through askToStop() first. With no run
// going, all of them fall through to QWizard.
ImportAssistant::ImportAssistant(QWidget* parent)
    : QWizard(parent)
{
    setObjectName(QStringLiteral("ImportAssistant"));
    setWindowTitle(i18n("Ferry Import Assistant"));
    setOptions(QWizard::NoBackButtonOnStartPage | QWizard::NoCancelButtonOnLastPage);
    setPage(FilterPageId, new FilterPage(&mState));
    setPage(InfoPageId, new InfoPage(&mState));
    setPage(OptionsPageId, new OptionsPage(&mState));
    mRunPage = new RunPage(&mState);
    setPage(RunPageId, mRunPage);
    setPage(SummaryPageId, new SummaryPage(&mState));
    setStartId(FilterPageId);
    connect(mRunPage, &RunPage::runningChanged, this, [this](bool running) {
        // While the run goes on Cancel means "stop", once.
        button(QWizard::CancelButton)->setEnabled(!(running && mRunPage->isStopRequested()));
    });
    resize(640, 500);
}

// Members are destroyed before the QWizard base deletes its pages, so a page's destructor must not
// use mState.
ImportAssistant::~ImportAssistant() = default;

void ImportAssistant::reject()
{
    if (mRunPage->isRunning()) {
        mRunPage->requestStop();
        return;
    }
    QWizard::reject();
}

void ImportAssistant::askToStop()
{
    // exec() below runs its own event loop, in which another Escape or close event can arrive;
    // mAsking keeps that from opening a second question.
    if (mAsking || mRunPage->isStopRequested()) {
        return;
    }
    mAsking = true;
    QMessageBox box(QMessageBox::Question, i18n("Stop the import?"),
                    i18n("Stop the import after the message in hand? What was imported so far stays in the store."),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("askToStop"));
    QPushButton* stop = box.addButton(i18n("&Stop"), QMessageBox::DestructiveRole);
    stop->setObjectName(QStringLiteral("stop"));
    QPushButton* goOn = box.addButton(i18n("&Go on"), QMessageBox::RejectRole);
    goOn->setObjectName(QStringLiteral("goOn"));
    // Return or Escape in the question keeps the run going.
    box.setDefaultButton(goOn);
    box.setEscapeButton(goOn);
    box.exec();
    mAsking = false;
    // The state is asked for again after the question, so that a stop goes only to a run that is
    // still there.
    if (box.clickedButton() == stop && mRunPage->isRunning()) {
        mRunPage->requestStop();
    }
}

void ImportAssistant::keyPressEvent(QKeyEvent* event)
{
    // This has to come before QWizard's own handling, where Escape leads to reject() and would
    // stop the run without a question.
    if (event->matches(QKeySequence::Cancel) && mRunPage->isRunning()) {
        askToStop();
        return;
    }
    QWizard::keyPressEvent(event);
}

void ImportAssistant::closeEvent(QCloseEvent* event)
{
    if (mRunPage->isRunning()) {
        // The run is on the stack below this event: it has to end before the window can.
        event->ignore();
        askToStop();
        return;
    }
    QWizard::closeEvent(event);
}
