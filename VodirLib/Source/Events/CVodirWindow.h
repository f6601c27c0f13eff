#pragma once

// The window moved to the window folder; kept for includes written before the move.
#include "Window/CVodirWindow.h"
