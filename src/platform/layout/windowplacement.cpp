#include "platform/layout/windowplacement.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace quarrix {

void centreOnScreen(QWidget *window) {
    window->setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(), window->screen()->availableGeometry()));
}

bool pressDefaultButton(QWidget *window, QKeyEvent *event, QPushButton *defaultButton) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (auto *focused = qobject_cast<QPushButton *>(window->focusWidget()); focused && focused->isVisible()) {
        focused->click();
        return true;
    }
    if (defaultButton && defaultButton->isVisible()) {
        defaultButton->click();
        return true;
    }
    return false;
}

} // namespace quarrix
