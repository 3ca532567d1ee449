// The steps of publishing a file that the file system door and its probe
// share: our temporary names, and giving a finished file its name without
// replacing one that is there.
#pragma once

#include "engine/fs/safe_fs.h"

#include <cstdint>
#include <string>

namespace quarrix::archive::detail {

// ".quarrix-<16 hex digits>.part" for one random number.
std::string tempName(std::uint64_t random);
// The next number of a sequence of distinct ones (splitmix64).
std::uint64_t nextRandom(std::uint64_t &state);

// Our temporary names in use in this process: a sweep of leftovers never
// takes one of them for a killed run's. A file's times alone cannot tell
// where the file system keeps no change time of its own (exFAT shows the
// entry's time, set just before the rename, as its change time too).
void holdTempName(const std::string &name);
void releaseTempName(const std::string &name);
bool isHeldTempName(const std::string &name);

// Moves temp to name in dirFd unless name exists (EEXIST then), the
// strongest way that way allows and the file system offers; 0 or errno.
int publishUnlessTaken(int dirFd, const std::string &temp, const std::string &name, PublishPath way);

} // namespace quarrix::archive::detail
