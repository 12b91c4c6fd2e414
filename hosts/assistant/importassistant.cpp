#include "importassistant.h"

#include "filterpage.h"
#include "infopage.h"
#include "optionspage.h"
#include "runpage.h"
#include "summarypage.h"

#include <QAbstractButton>
#include <QCloseEvent>

ImportAssistant::ImportAssistant(QWidget* parent)
    : QWizard(parent)
{
    setObjectName(QStringLiteral("ImportAssistant"));
    setWindowTitle(tr("Import Mail"));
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

ImportAssistant::~ImportAssistant() = default;

void ImportAssistant::reject()
{
    if (mRunPage->isRunning()) {
        mRunPage->requestStop();
        return;
    }
    QWizard::reject();
}

void ImportAssistant::closeEvent(QCloseEvent* event)
{
    if (mRunPage->isRunning()) {
        // The run is on the stack below this event: it has to end before the window can.
        mRunPage->requestStop();
        event->ignore();
        return;
    }
    QWizard::closeEvent(event);
}
