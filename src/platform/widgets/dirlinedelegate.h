// Draws a folder list's line indented by its depth, as a tree would.
#pragma once

#include <QStyledItemDelegate>

namespace quarrix {

class DirLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static int indentFor(const QStyleOptionViewItem &option);
};

} // namespace quarrix
