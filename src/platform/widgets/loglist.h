// A list of log lines that the user can read whole: lines wider than the
// list scroll sideways, each line's tooltip is its whole text, and the
// lines can be copied (Ctrl+C and the context menu's "Copy" for the
// selected ones, "Copy All" for every line).
#pragma once

#include <QListWidget>
#include <QSize>

namespace quarrix {

class LogList : public QListWidget {
    Q_OBJECT
public:
    explicit LogList(QWidget *parent = nullptr);

    // Appends a line; tip (when given) is added below the line in its tooltip.
    QListWidgetItem *appendLine(const QString &text, const QString &tip = {});

    void copySelected() const;
    void copyAll() const;

private:
    // Keeps the size that all rows share as wide as the widest line.
    void widenTo(QListWidgetItem *line);
    QString linesText(bool selectedOnly) const;

    QSize shared_;   // every row's size: the widest line's width
    int margin_ = 0; // the style's room beside a line's text
};

} // namespace quarrix
