// The lines of a folder list: the open folder's ancestors from the root
// down, the open folder, then its sub-folders.
#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QStringList>

namespace quarrix {

class DirListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        DepthRole = Qt::UserRole + 1, // int: 0 for the root
        PathRole,                     // QString: the line's full folder path
        OpenRole,                     // bool: the root, an ancestor or the open folder
    };

    explicit DirListModel(QObject *parent = nullptr);

    // One icon for every open line and one for every sub-folder: a folder of
    // many thousand sub-folders must not ask for an icon each.
    void setIcons(const QIcon &open, const QIcon &closed);

    // openPath is absolute and clean ("/" or "/a/b"); subFolders are names in
    // display order.
    void setFolder(const QString &openPath, const QStringList &subFolders);
    void setSubFolders(const QStringList &subFolders);

    QString openPath() const { return openPath_; }
    // The row of the open folder itself.
    int openRow() const { return int(chain_.size()) - 1; }
    QString pathAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QString openPath_;
    QStringList chain_;     // names from the root ("/") down to the open folder
    QStringList chainPath_; // their full paths
    QStringList subFolders_;
    QIcon openIcon_;
    QIcon closedIcon_;
};

} // namespace quarrix
