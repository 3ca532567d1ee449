// Choices about how a run extracts that the program keeps between runs, in
// the user's configuration folder ($XDG_CONFIG_HOME/quarrix/quarrix.ini).
// The destination preference keeps its own file, Pref.dat.
#pragma once

namespace quarrix {

// "Each Archive in Its Own Folder"; off unless the user turned it on.
bool loadEachFolderChoice();
void storeEachFolderChoice(bool on);

// "Keep macOS Metadata Files"; off (left out) unless the user turned it on.
bool loadKeepMacFilesChoice();
void storeKeepMacFilesChoice(bool on);
// "Move Unpacked Archives to the Trash"; off unless the user turned it on.
bool loadTrashChoice();
void storeTrashChoice(bool on);
// "Unpack Archives Inside Archives"; off unless the user turned it on.
bool loadNestedChoice();
void storeNestedChoice(bool on);

} // namespace quarrix
