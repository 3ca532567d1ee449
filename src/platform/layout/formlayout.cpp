#include "platform/layout/formlayout.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace quarrix {

QFont layoutFont(double pointSize, bool bold) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

namespace {

// The windows were drawn for a narrow UI font; with a wider one a caption
// would be cut off. Such a caption gets a smaller size of the same font.
void fitCaption(QWidget *control, const QString &caption, int room) {
    QString shown = caption;
    shown.remove(QLatin1Char('&'));
    QFont font = control->font();
    while (QFontMetrics(font).horizontalAdvance(shown) > room && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.25);
        control->setFont(font);
    }
}

} // namespace

void place(QWidget *control, const char *name, const TwipsRect &rect) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(twips(rect.left), twips(rect.top), twips(rect.width), twips(rect.height));
    control->raise(); // each control made later lies above the earlier ones
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const TwipsRect &rect, double pointSize,
                  bool bold) {
    auto *label = new QLabel(text, parent);
    if (pointSize > 0)
        label->setFont(layoutFont(pointSize, bold));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label, name, rect);
    if (!text.contains(QLatin1Char('\n')))
        fitCaption(label, text, label->width());
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const TwipsRect &rect) {
    auto *button = new QPushButton(caption, parent);
    button->setAutoDefault(false);
    place(button, name, rect);
    fitCaption(button, caption, button->width() - 8);
    return button;
}

QLabel *makePicture(QWidget *parent, const char *name, const QString &resource, const TwipsRect &rect) {
    auto *picture = new QLabel(parent);
    picture->setPixmap(QPixmap(resource));
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(picture, name, rect);
    return picture;
}

} // namespace quarrix
