// (being written)
#include "platform/platform.h"
