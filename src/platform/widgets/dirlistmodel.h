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

    QString openPath() const { return m_openPath; }
    // The row of the open folder itself.
    int openRow() const { return int(m_chain.size()) - 1; }
    QString pathAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QString m_openPath;
    QStringList m_chain;     // names from the root ("/") down to the open folder
    QStringList m_chainPath; // their full paths
    QStringList m_subFolders;
    QIcon m_openIcon;
    QIcon m_closedIcon;
};

} // namespace quarrix
