// The help command, given in the main window (Help Contents, F1) and in the
// credits window (&Help): the contents topic of the help file comes up in a
// viewer owned by the window the command was given in.
#pragma once

#include <QString>

class QWidget;

namespace quarrix {

// What the command notes when one of its steps fails; a later failure
// replaces an earlier one.
struct FailureRecord {
    int number = 0;
    QString description;

    void clear() { *this = {}; }
    void note(int failureNumber, const QString &text) {
        number = failureNumber;
        description = text;
    }
};

// Runs the command for owner: clears the record, goes on past each failing
// step, and shows the last failure's description once (title "Quarrix").
// Returns the record, for the caller's tests.
FailureRecord runHelpCommand(QWidget *owner);

} // namespace quarrix
