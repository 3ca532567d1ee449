#include "platform/widgets/dirlistmodel.h"

namespace quarrix {

namespace {

QString join(const QString &folder, const QString &name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

DirListModel::DirListModel(QObject *parent) : QAbstractListModel(parent) {}

void DirListModel::setIcons(const QIcon &open, const QIcon &closed) {
    m_openIcon = open;
    m_closedIcon = closed;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
}

void DirListModel::setFolder(const QString &openPath, const QStringList &subFolders) {
    beginResetModel();
    m_openPath = openPath;
    m_chain.clear();
    m_chainPath.clear();
    // The root is "/" here and "c:/" on Windows: everything up to and
    // including the first separator.
    const qsizetype rootEnd = openPath.indexOf(QLatin1Char('/')) + 1;
    QString path = openPath.left(rootEnd);
    m_chain.append(path);
    m_chainPath.append(path);
    for (const QString &name : openPath.mid(rootEnd).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = join(path, name);
        m_chain.append(name);
        m_chainPath.append(path);
    }
    m_subFolders = subFolders;
    endResetModel();
}

void DirListModel::setSubFolders(const QStringList &subFolders) {
    beginResetModel();
    m_subFolders = subFolders;
    endResetModel();
}

QString DirListModel::pathAt(int row) const {
    if (row < 0 || row >= rowCount())
        return QString();
    if (row < m_chain.size())
        return m_chainPath.at(row);
    return join(m_openPath, m_subFolders.at(row - m_chain.size()));
}

int DirListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_chain.size() + m_subFolders.size());
}

QVariant DirListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int row = index.row();
    const bool open = row < m_chain.size();
    switch (role) {
    case Qt::DisplayRole: return open ? m_chain.at(row) : m_subFolders.at(row - m_chain.size());
    case Qt::DecorationRole: return open ? m_openIcon : m_closedIcon;
    case DepthRole: return open ? row : int(m_chain.size());
    case PathRole:
    case Qt::ToolTipRole: return pathAt(row);
    case OpenRole: return open;
    default: return QVariant();
    }
}

} // namespace quarrix
