#include "platform/widgets/dirlistmodel.h"

namespace quarrix {

namespace {

QString join(const QString &folder, const QString &name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

DirListModel::DirListModel(QObject *parent) : QAbstractListModel(parent) {}

void DirListModel::setIcons(const QIcon &open, const QIcon &closed) {
    openIcon_ = open;
    closedIcon_ = closed;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
}

void DirListModel::setFolder(const QString &openPath, const QStringList &subFolders) {
    beginResetModel();
    openPath_ = openPath;
    chain_.clear();
    chainPath_.clear();
    // The root is "/" here and "c:/" on Windows: everything up to and
    // including the first separator.
    const qsizetype rootEnd = openPath.indexOf(QLatin1Char('/')) + 1;
    QString path = openPath.left(rootEnd);
    chain_.append(path);
    chainPath_.append(path);
    for (const QString &name : openPath.mid(rootEnd).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = join(path, name);
        chain_.append(name);
        chainPath_.append(path);
    }
    subFolders_ = subFolders;
    endResetModel();
}

void DirListModel::setSubFolders(const QStringList &subFolders) {
    beginResetModel();
    subFolders_ = subFolders;
    endResetModel();
}

QString DirListModel::pathAt(int row) const {
    if (row < 0 || row >= rowCount())
        return QString();
    if (row < chain_.size())
        return chainPath_.at(row);
    return join(openPath_, subFolders_.at(row - chain_.size()));
}

int DirListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(chain_.size() + subFolders_.size());
}

QVariant DirListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int row = index.row();
    const bool open = row < chain_.size();
    switch (role) {
    case Qt::DisplayRole: return open ? chain_.at(row) : subFolders_.at(row - chain_.size());
    case Qt::DecorationRole: return open ? openIcon_ : closedIcon_;
    case DepthRole: return open ? row : int(chain_.size());
    case PathRole:
    case Qt::ToolTipRole: return pathAt(row);
    case OpenRole: return open;
    default: return QVariant();
    }
}

} // namespace quarrix
