// The process's current directory, with the system's reason when it cannot
// be changed.
#pragma once

#include <QString>

namespace quarrix {

// Makes folder the current directory; on failure leaves it as it was and
// puts the system's reason ("Permission denied") into *error.
bool setCurrentFolder(const QString &folder, QString *error = nullptr);

} // namespace quarrix
