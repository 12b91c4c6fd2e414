// ferry-assistant: imports mail from other programs into the mail store, one wizard
// page at a time.
#include "importassistant.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ferry-assistant"));
    QApplication::setApplicationVersion(QStringLiteral(FERRY_VERSION));
    ImportAssistant assistant;
    assistant.show();
    return app.exec();
}
