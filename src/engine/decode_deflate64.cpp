#include "engine/decode.h"

namespace quarrix::archive::detail {

Status decodeDeflate64(DecodeJob &) { return Status::fail(FailureKind::UnsupportedMethod, "not yet"); }

} // namespace quarrix::archive::detail
