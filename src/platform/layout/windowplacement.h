// What every window of the program does with its place and its keys.
#pragma once

class QKeyEvent;
class QPushButton;
class QWidget;

namespace quarrix {

// Puts the window in the middle of its screen.
void centreOnScreen(QWidget *window);

// Enter in a plain window: clicks the focused button, else the window's
// default button (if it has one) while the user can see it. True when the
// key was used.
bool pressDefaultButton(QWidget *window, QKeyEvent *event, QPushButton *defaultButton);

} // namespace quarrix
