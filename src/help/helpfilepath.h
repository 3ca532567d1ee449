#pragma once

#include <QString>

namespace quarrix {

// Full path of the help file; set once by the main window when it loads.
extern QString HelpFilePath;

// Where the help file is for a program in programFolder, the first of these
// that exists: quarrix.hlp beside the program (a build tree, a portable
// copy); in the installed tree's share/quarrix seen from the program's
// folder (../share/quarrix); in share/quarrix of the prefix the program was
// built for. When none exists, the one beside the program.
QString findHelpFile(const QString &programFolder);

} // namespace quarrix
