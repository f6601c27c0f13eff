#pragma once

#include <windows.h>

// The character a virtual key gives on the US layout, for TranslateMessage: 0 when it gives none.
// Stands in until the keyboard API with its layouts exists.
char BrixVirtualKeyToAscii(UINT virtualKey, bool shift, bool capsLock);
