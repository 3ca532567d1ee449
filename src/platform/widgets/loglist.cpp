#include "platform/widgets/loglist.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QStyledItemDelegate>

#include <algorithm>

namespace quarrix {

namespace {

// Every row has the size of the widest line, so the view never measures a
// row itself (a full layout of the log per line would slow a run of many
// small archives).
class LogLineDelegate : public QStyledItemDelegate {
public:
    LogLineDelegate(const QSize &shared, QObject *parent) : QStyledItemDelegate(parent), shared_(shared) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        return shared_.isEmpty() ? QStyledItemDelegate::sizeHint(option, index) : shared_;
    }

private:
    const QSize &shared_;
};

} // namespace

LogList::LogList(QWidget *parent) : QListWidget(parent) {
    // One line per archive: the view need not measure every row again as the
    // log grows; widenTo() gives that common size the widest line's width.
    setUniformItemSizes(true);
    setItemDelegate(new LogLineDelegate(shared_, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto *copy = new QAction(tr("&Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &LogList::copySelected);
    auto *copyAll = new QAction(tr("Copy &All"), this);
    connect(copyAll, &QAction::triggered, this, &LogList::copyAll);
    addAction(copy);
    addAction(copyAll);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

QListWidgetItem *LogList::appendLine(const QString &text, const QString &tip) {
    auto *item = new QListWidgetItem(text, this);
    item->setToolTip(tip.isEmpty() ? text : text + QLatin1Char('\n') + tip);
    widenTo(item);
    return item;
}

void LogList::widenTo(QListWidgetItem *line) {
    if (shared_.isEmpty()) {
        // The first line is measured as the style draws it, once: its height,
        // and the room the style keeps around the text. Until then the
        // delegate gives the style's own size.
        const QSize natural = sizeHintForIndex(indexFromItem(line));
        margin_ = natural.width() - fontMetrics().horizontalAdvance(line->text());
        shared_ = natural;
        return;
    }
    const int width = fontMetrics().horizontalAdvance(line->text()) + margin_;
    if (width > shared_.width())
        shared_.setWidth(width);
}

QString LogList::linesText(bool selectedOnly) const {
    QStringList lines;
    // In the log's order, not the order in which they were selected.
    for (int i = 0; i < count(); ++i)
        if (!selectedOnly || item(i)->isSelected())
            lines << item(i)->text();
    return lines.join(QLatin1Char('\n'));
}

void LogList::copySelected() const {
    if (const QString text = linesText(true); !text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void LogList::copyAll() const {
    if (count() > 0)
        QApplication::clipboard()->setText(linesText(false));
}

} // namespace quarrix
