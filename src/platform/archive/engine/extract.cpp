#include "platform/archive/engine/extract.h"
// Placeholder until the engine lands.
namespace quarrix::archive {
Outcome extractArchive(const std::string &, const std::string &, const Options &) { return {}; }
void prepareProcess() {}
std::string_view describe(FailureKind) { return {}; }
}
