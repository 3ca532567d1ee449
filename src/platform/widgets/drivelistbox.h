// A drop-down list of drives (see DriveTable). It shows the drive of the
// process's current directory at first, and tells when the user picks a
// different one.
#pragma once

#include "platform/widgets/drivetable.h"

#include <QComboBox>
#include <QStringList>

#include <memory>

namespace quarrix {

class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    // The machine's drives, shared with every other such list.
    explicit DriveListBox(QWidget *parent = nullptr);
    // Drives of the caller's choosing, given by mount path (labelled as
    // DriveTable::volumesAt() does) or as volumes.
    explicit DriveListBox(const QStringList &mountPaths, QWidget *parent = nullptr);
    explicit DriveListBox(const QList<DriveTable::Volume> &volumes, QWidget *parent = nullptr);
    explicit DriveListBox(std::shared_ptr<DriveTable> drives, QWidget *parent = nullptr);

    // The shown drive's text, e.g. "/" or "/media/usb [STICK]".
    QString drive() const;
    QString driveRoot(const QString &driveText) const;
    QString currentFolderOf(const QString &driveText) const;
    // The folder becomes its drive's current folder, here and in every list
    // sharing these drives. Called after a change of current directory.
    void setCurrentFolder(const QString &folder);

    // Shows a drive without telling anyone: these are the program's own
    // changes. Use them rather than setCurrentIndex(), which would leave
    // driveChanged() comparing against the drive shown before.
    void setDrive(const QString &driveText);
    void showDriveOf(const QString &path);

    std::shared_ptr<DriveTable> drives() const { return drives_; }

signals:
    // The user picked a drive other than the one shown.
    void driveChanged();

private:
    void fill();
    void userPicked(int index);

    std::shared_ptr<DriveTable> drives_;
    QString shown_;
};

} // namespace quarrix
