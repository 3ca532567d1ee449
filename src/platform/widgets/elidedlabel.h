// A one-line label for a text that may be longer than the label is wide:
// shown whole when it fits, otherwise shortened in the middle (its start
// and its end show) against the label's width of the moment, again at every
// resize. The tooltip then has it whole.
#pragma once

#include <QLabel>
#include <QString>

namespace quarrix {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return full_; }
    bool isElided() const { return text() != full_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString full_;
};

} // namespace quarrix
