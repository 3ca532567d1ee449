// The desktop's trash, as freedesktop.org lays it out, so that the file
// manager lists what went there and can put it back: the home trash
// ($XDG_DATA_HOME/Trash) for files on its file system, else the trash at
// the top of the file's own file system ($top/.Trash/$UID where the
// administrator made a safe .Trash, $top/.Trash-$UID otherwise). A file
// goes there by a rename, never by a copy: one that cannot stay on its
// file system stays where it is.
#pragma once

#include "engine/base/status.h"
#include "engine/fs/safe_fs.h"

#include <string>

namespace quarrix::archive::detail {

// A file moved into a trash, and what it takes to put it back.
struct TrashedFile {
    UniqueFd fromFolder;
    std::string fromLeaf;
    UniqueFd files; // the trash's files/ and info/ folders
    UniqueFd info;
    std::string name; // its name in files/; its info file is name + ".trashinfo"
};

// Moves the file at path (a link itself, not what it points to) into the
// trash of its file system: first its info file (where it was, when it
// went) under a name no file of that trash has, then the file under that
// name. A failure names the file or the trash folder it is about.
Status moveToTrash(const std::string &path, TrashedFile *trashed = nullptr);

// Puts a file that moveToTrash moved back where it was, unless a file has
// taken its place since, and removes its info file.
Status takeBackFromTrash(const TrashedFile &trashed);

} // namespace quarrix::archive::detail
