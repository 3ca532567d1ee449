#pragma once

#include <QString>

namespace quarrix {

// Full path of the help file; set once by the main window when it loads.
extern QString HelpFilePath;

} // namespace quarrix
