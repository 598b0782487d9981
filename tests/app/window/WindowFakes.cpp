// The doubles' meta-objects are made from WindowFakes.h beside this file.
#include "WindowFakes.h"
