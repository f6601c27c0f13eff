#pragma once

// The display moved to the display folder; kept for includes written before the move.
#include "Display/CVodirDisplay.h"
