#include "CMMotionManager.h"
