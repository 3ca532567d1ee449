#include "platform/widgets/dirlistbox.h"

#include "platform/files/filelisting.h"
#include "platform/files/folderentries.h"
#include "platform/widgets/dirlinedelegate.h"
#include "platform/widgets/dirlistmodel.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QStyle>

#include <algorithm>
#include <optional>
#include <vector>

namespace quarrix {

namespace {

// The visible sub-folders of a folder, in the order the file list uses.
std::optional<QStringList> readSubFolders(const QString &folder) {
    std::optional<QStringList> names = listFolder(folder, EntryType::Folder);
    if (names)
        std::sort(names->begin(), names->end(), nameOrderLess);
    return names;
}

} // namespace

DirListBox::DirListBox(QWidget *parent) : QListView(parent), model_(new DirListModel(this)) {
    setModel(model_);
    setItemDelegate(new DirLineDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    takeStyleIcons();
    // Not activated(): some styles raise it on a single click.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) { openRow(index.row()); });
    if (!open(QDir::currentPath()))
        open(QDir::rootPath());
}

QString DirListBox::path() const { return model_->openPath(); }

void DirListBox::setDrives(std::shared_ptr<DriveTable> drives) { drives_ = std::move(drives); }

bool DirListBox::setPath(const QString &folderOrDrive) {
    if (folderOrDrive.isEmpty())
        return false;
    const std::shared_ptr<DriveTable> drives = drives_ ? drives_ : DriveTable::system();
    const QString root = drives->rootOf(folderOrDrive);
    // A drive's text that is only its root's path ("/" unlabelled) means the
    // root folder itself.
    if (!root.isEmpty() && QDir::cleanPath(folderOrDrive) != root) {
        // The drive's current folder may have gone since; its root is the
        // next best place.
        return open(drives->currentFolderOf(folderOrDrive)) || open(root);
    }
    return open(folderOrDrive);
}

bool DirListBox::open(const QString &folder) {
    if (folder.isEmpty())
        return false;
    const QString clean = cleanAbsolutePath(folder);
    if (clean == path())
        return true;
    std::optional<QStringList> subFolders = readSubFolders(clean);
    if (!subFolders)
        return false;
    model_->setFolder(clean, *subFolders);
    highlight(model_->openRow());
    emit changed();
    return true;
}

void DirListBox::openRow(int row) {
    const QString folder = model_->pathAt(row);
    if (!folder.isEmpty())
        open(folder);
}

void DirListBox::refresh() {
    std::optional<QStringList> subFolders = readSubFolders(path());
    if (!subFolders)
        return;
    const QString highlighted = model_->pathAt(currentIndex().row());
    model_->setSubFolders(*subFolders);
    int row = model_->openRow();
    for (int r = 0; r < model_->rowCount(); ++r) {
        if (model_->pathAt(r) == highlighted) {
            row = r;
            break;
        }
    }
    highlight(row);
}

void DirListBox::highlight(int row) {
    const QModelIndex index = model_->index(row);
    setCurrentIndex(index);
    scrollTo(index);
}

void DirListBox::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const int row = currentIndex().row();
        if (row >= 0 && row != model_->openRow()) {
            openRow(row);
            return;
        }
        // Enter on the open folder is the window's: its default button.
        event->ignore();
        return;
    }
    QListView::keyPressEvent(event);
}

void DirListBox::changeEvent(QEvent *event) {
    if (event->type() == QEvent::StyleChange)
        takeStyleIcons();
    QListView::changeEvent(event);
}

void DirListBox::takeStyleIcons() {
    model_->setIcons(style()->standardIcon(QStyle::SP_DirOpenIcon, nullptr, this),
                     style()->standardIcon(QStyle::SP_DirClosedIcon, nullptr, this));
}

} // namespace quarrix
