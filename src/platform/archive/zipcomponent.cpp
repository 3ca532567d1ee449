#include "platform/archive/zipcomponent.h"
