// A folder list with exactly one folder open: the lines show the open
// folder's ancestors from the root down, the open folder, then its
// sub-folders, each indented by its depth. A click only highlights a line;
// a double click, or Enter on the highlighted line, opens its folder.
#pragma once

#include "platform/widgets/drivetable.h"

#include <QListView>
#include <QString>

#include <memory>

namespace quarrix {

class DirListModel;

class DirListBox : public QListView {
    Q_OBJECT
public:
    // Opens the process's current directory.
    explicit DirListBox(QWidget *parent = nullptr);

    // The open folder: absolute, '/' separators, a trailing '/' only at the
    // root ("/", "/home/ann").
    QString path() const;

    // Opens a folder, or, given a drive's text as a DriveListBox reports it,
    // that drive's current folder. False, with the old folder still open, if
    // it does not exist or cannot be read. Naming the open folder is no
    // change. changed() is raised, and its handlers have run, before this
    // returns.
    bool setPath(const QString &folderOrDrive);

    // Reads the open folder's sub-folders again. The open folder stays, and
    // nothing is raised.
    void refresh();

    // The drives whose texts setPath() understands; the machine's drives
    // unless told otherwise (DriveListBox::drives()).
    void setDrives(std::shared_ptr<DriveTable> drives);

    DirListModel *folderModel() const { return model_; }

signals:
    // The open folder changed, by the user or by the program.
    void changed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool open(const QString &folder);
    void openRow(int row);
    void highlight(int row);
    void takeStyleIcons();

    DirListModel *model_;
    std::shared_ptr<DriveTable> drives_;
};

} // namespace quarrix
