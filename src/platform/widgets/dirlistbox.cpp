#include "platform/widgets/dirlistbox.h"

#include "platform/widgets/dirlinedelegate.h"
#include "platform/widgets/dirlistmodel.h"

#include <QCollator>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QStyle>

#include <algorithm>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace quarrix {

namespace {

QString cleanAbsolute(const QString &path) { return QDir::cleanPath(QDir(path).absolutePath()); }

// In the order of a file manager: letter case aside, digits by value.
void sortFolders(QStringList &names) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    struct Keyed {
        QCollatorSortKey key;
        QString name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (const QString &n : names)
        keyed.push_back({collator.sortKey(n.toCaseFolded()), n}); // the C locale's keys keep case
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    for (qsizetype i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].name);
}

// The visible sub-folders of a folder, read in one pass. The entry type comes
// with the listing; only links and file systems that do not report it cost a
// stat, so a folder of many thousand sub-folders opens at once.
std::optional<QStringList> readSubFolders(const QString &folder) {
    QStringList names;
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    const int fd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue; // hidden, and "." and ".."
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            isDir = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir)
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
#else
    const QDir dir(folder);
    if (!dir.exists() || !dir.isReadable())
        return std::nullopt;
    names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    names.removeIf([](const QString &n) { return n.startsWith(QLatin1Char('.')); });
#endif
    sortFolders(names);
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
    const QString clean = cleanAbsolute(folder);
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
