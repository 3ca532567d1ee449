// Fixed layouts given in twips, the unit the windows were designed in:
// 1440 twips to the inch, 15 to a pixel at 96 dots per inch. Qt's high-DPI
// scaling takes care of other screens.
#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace quarrix {

struct TwipsRect {
    int left, top, width, height;
};

constexpr int twips(int value) { return value / 15; }

// The platform's default sans-serif UI font at the given size and weight.
QFont layoutFont(double pointSize, bool bold = false);

void place(QWidget *control, const char *name, const TwipsRect &rect);

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const TwipsRect &rect, double pointSize = 0,
                  bool bold = false);
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const TwipsRect &rect);
// An image box: the picture at its own size; empty when it cannot be loaded.
QLabel *makePicture(QWidget *parent, const char *name, const QString &resource, const TwipsRect &rect);

} // namespace quarrix
