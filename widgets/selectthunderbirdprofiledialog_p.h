#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

namespace Ferry {

class SelectThunderbirdProfileWidget;

// Modal dialog in which the user picks the profile to import from. OK (the default
// button, also Ctrl+Return) accepts; Cancel, Escape and closing reject. Internal to
// the library.
class SelectThunderbirdProfileDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SelectThunderbirdProfileDialog(QWidget* parent = nullptr);
    ~SelectThunderbirdProfileDialog() override;

    void setProfiles(const QMap<QString, QString>& profiles, const QString& defaultProfilePath);
    QString chosenProfilePath() const;

private:
    SelectThunderbirdProfileWidget* const mSelectProfileWidget;
};

} // namespace Ferry
