// How far a deflate or bzip2 stream reaches, learnt by decoding it to
// nowhere: for entries of an archive read from its local headers whose
// sizes come only after their data.
#pragma once

#include "engine/format/local_scan.h"
#include "engine/io/archive_file.h"

#include <atomic>
#include <cstdint>

namespace quarrix::archive::detail {

// The stream of method at dataStart in file; known is false for methods
// measured otherwise. A stream that runs on to the end of the file fails
// as cut short, with raw all the bytes there are.
StreamLength measureStream(const ArchiveFile &file, std::uint16_t method, std::uint64_t dataStart,
                           const std::atomic<bool> *cancel);

} // namespace quarrix::archive::detail
