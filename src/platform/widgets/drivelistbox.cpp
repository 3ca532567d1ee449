#include "platform/widgets/drivelistbox.h"

#include <QDir>

namespace quarrix {

DriveListBox::DriveListBox(QWidget *parent) : DriveListBox(DriveTable::system(), parent) {}

DriveListBox::DriveListBox(const QStringList &mountPaths, QWidget *parent)
    : DriveListBox(DriveTable::volumesAt(mountPaths), parent) {}

DriveListBox::DriveListBox(const QList<DriveTable::Volume> &volumes, QWidget *parent)
    : DriveListBox(std::make_shared<DriveTable>(volumes), parent) {}

DriveListBox::DriveListBox(std::shared_ptr<DriveTable> drives, QWidget *parent)
    : QComboBox(parent), m_drives(std::move(drives)) {
    fill();
    // activated() comes only from the user, also for the drive already shown.
    connect(this, &QComboBox::activated, this, &DriveListBox::userPicked);
}

void DriveListBox::fill() {
    addItems(m_drives->texts());
    showDriveOf(QDir::currentPath());
    if (currentIndex() < 0 && count() > 0)
        setDrive(itemText(0));
}

QString DriveListBox::drive() const { return currentText(); }

QString DriveListBox::driveRoot(const QString &driveText) const { return m_drives->rootOf(driveText); }

QString DriveListBox::currentFolderOf(const QString &driveText) const { return m_drives->currentFolderOf(driveText); }

void DriveListBox::setCurrentFolder(const QString &folder) { m_drives->setCurrentFolder(folder); }

void DriveListBox::setDrive(const QString &driveText) {
    const int i = findText(driveText, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i < 0)
        return;
    setCurrentIndex(i);
    m_shown = itemText(i);
}

void DriveListBox::showDriveOf(const QString &path) { setDrive(m_drives->driveOf(path)); }

void DriveListBox::userPicked(int index) {
    const QString picked = itemText(index);
    if (picked == m_shown)
        return;
    m_shown = picked;
    emit driveChanged();
}

} // namespace quarrix
