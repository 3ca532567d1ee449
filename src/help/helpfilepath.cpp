#include "help/helpfilepath.h"

namespace quarrix {

QString HelpFilePath;

} // namespace quarrix
