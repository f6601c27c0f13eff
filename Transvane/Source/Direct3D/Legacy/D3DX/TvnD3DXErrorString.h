#pragma once

#include <windows.h>

#include "NString.h"

// The name of a Direct3D result code, or "Unknown error 0x%X".
NString D3DErrorToString(int code);
