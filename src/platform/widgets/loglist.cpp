#include "platform/widgets/loglist.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>

#include <algorithm>

namespace quarrix {

LogList::LogList(QWidget *parent) : QListWidget(parent) {
    // One line per archive: the view need not measure every row again as the
    // log grows; widenTo() gives that common size the widest line's width.
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::ExtendedSelection);

    m_copy = new QAction(QStringLiteral("&Copy"), this);
    m_copy->setShortcut(QKeySequence::Copy);
    m_copy->setShortcutContext(Qt::WidgetShortcut);
    connect(m_copy, &QAction::triggered, this, &LogList::copySelected);
    m_copyAll = new QAction(QStringLiteral("Copy &All"), this);
    connect(m_copyAll, &QAction::triggered, this, &LogList::copyAll);
    addAction(m_copy);
    addAction(m_copyAll);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

QListWidgetItem *LogList::appendLine(const QString &text, const QString &tip) {
    auto *item = new QListWidgetItem(text, this);
    item->setToolTip(tip.isEmpty() ? text : text + QLatin1Char('\n') + tip);
    widenTo(item);
    return item;
}

void LogList::widenTo(QListWidgetItem *line) {
    // One measure per line, as the delegate draws it; the rows are not laid out for it.
    const QSize natural = sizeHintForIndex(indexFromItem(line));
    if (m_rowHeight == 0)
        m_rowHeight = natural.height();
    m_widest = std::max(m_widest, natural.width());
    // With uniform sizes the view takes every row's size from one sample
    // row (the last one in Qt 6); the first and the last carry the widest.
    const QSize shared(m_widest, m_rowHeight);
    line->setSizeHint(shared);
    if (item(0) != line && item(0)->sizeHint() != shared)
        item(0)->setSizeHint(shared);
}

QString LogList::selectedText() const {
    QStringList lines;
    // In the log's order, not the order in which they were selected.
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected())
            lines << item(i)->text();
    return lines.join(QLatin1Char('\n'));
}

QString LogList::allText() const {
    QStringList lines;
    for (int i = 0; i < count(); ++i)
        lines << item(i)->text();
    return lines.join(QLatin1Char('\n'));
}

void LogList::copySelected() const {
    if (const QString text = selectedText(); !text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void LogList::copyAll() const {
    if (count() > 0)
        QApplication::clipboard()->setText(allText());
}

} // namespace quarrix
