#include <filterimportercellar.h>
#include <filterinfo.h>
#include <filtermbox.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Ferry::FilterInfo info;
    Ferry::FilterImporterCellar importer(&info);
    Ferry::FilterMBox filter;
    filter.setFilterImporter(&importer);
    filter.setFilterInfo(&info);
    return filter.name().isEmpty() ? 1 : 0;
}
