#include "engine/decode.h"

namespace quarrix::archive::detail {

Status decodeImplode(DecodeJob &) { return Status::fail(FailureKind::UnsupportedMethod, "not yet"); }

} // namespace quarrix::archive::detail
