#include "platform/widgets/dirlinedelegate.h"

#include "platform/widgets/dirlistmodel.h"

namespace quarrix {

namespace {
int depthOf(const QModelIndex &index) { return index.data(DirListModel::DepthRole).toInt(); }
} // namespace

// About one character cell per level, so the steps follow the list's font.
int DirLineDelegate::indentFor(const QStyleOptionViewItem &option) { return option.fontMetrics.height() * 3 / 4; }

void DirLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QStyleOptionViewItem indented = option;
    indented.rect.setLeft(option.rect.left() + depthOf(index) * indentFor(option));
    QStyledItemDelegate::paint(painter, indented, index);
}

QSize DirLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += depthOf(index) * indentFor(option);
    return size;
}

} // namespace quarrix
