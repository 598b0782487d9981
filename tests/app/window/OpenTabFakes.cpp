// The doubles' meta-objects are made from OpenTabFakes.h beside this file.
#include "OpenTabFakes.h"
