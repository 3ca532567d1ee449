#include "platform/widgets/drivelistbox.h"

#include <QDir>

namespace quarrix {

DriveListBox::DriveListBox(QWidget *parent) : DriveListBox(DriveTable::system(), parent) {}

DriveListBox::DriveListBox(const QStringList &mountPaths, QWidget *parent)
    : DriveListBox(DriveTable::volumesAt(mountPaths), parent) {}

DriveListBox::DriveListBox(const QList<DriveTable::Volume> &volumes, QWidget *parent)
    : DriveListBox(std::make_shared<DriveTable>(volumes), parent) {}

DriveListBox::DriveListBox(std::shared_ptr<DriveTable> drives, QWidget *parent)
    : QComboBox(parent), drives_(std::move(drives)) {
    fill();
    // activated() comes only from the user, also for the drive already shown.
    connect(this, &QComboBox::activated, this, &DriveListBox::userPicked);
}

void DriveListBox::fill() {
    addItems(drives_->texts());
    showDriveOf(QDir::currentPath());
    if (currentIndex() < 0 && count() > 0)
        setDrive(itemText(0));
}

QString DriveListBox::drive() const { return currentText(); }

QString DriveListBox::driveRoot(const QString &driveText) const { return drives_->rootOf(driveText); }

QString DriveListBox::currentFolderOf(const QString &driveText) const { return drives_->currentFolderOf(driveText); }

void DriveListBox::setCurrentFolder(const QString &folder) { drives_->setCurrentFolder(folder); }

void DriveListBox::setDrive(const QString &driveText) {
    const int i = findText(driveText, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i < 0)
        return;
    setCurrentIndex(i);
    shown_ = itemText(i);
}

void DriveListBox::showDriveOf(const QString &path) { setDrive(drives_->driveOf(path)); }

void DriveListBox::userPicked(int index) {
    const QString picked = itemText(index);
    if (picked == shown_)
        return;
    shown_ = picked;
    emit driveChanged();
}

} // namespace quarrix
