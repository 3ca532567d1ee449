// The archive engine words its failures in English, for the log and for
// scripts alike; the window shows them in the user's language.
#pragma once

#include <QString>

namespace quarrix {

// The reason in the language of the installed translation. A reason is
// made of parts joined by ": " ("damaged archive: entry data cut short");
// each part that is one of the engine's phrases is translated, names and
// the system's own words in it are kept, and a part the table does not
// know stays as it is.
QString translateEngineText(const QString &reason);

} // namespace quarrix
