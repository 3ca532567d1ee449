#include "platform/layout/formlayout.h"

#include <QFontDatabase>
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

void place(QWidget *control, const char *name, const TwipsRect &rect) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(twips(rect.left), twips(rect.top), twips(rect.width), twips(rect.height));
    control->raise(); // each control made later lies above the earlier ones
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const TwipsRect &rect,
                  double pointSize, bool bold) {
    auto *label = new QLabel(text, parent);
    if (pointSize > 0)
        label->setFont(layoutFont(pointSize, bold));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label, name, rect);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const TwipsRect &rect) {
    auto *button = new QPushButton(caption, parent);
    button->setAutoDefault(false);
    place(button, name, rect);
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
