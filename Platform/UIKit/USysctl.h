#pragma once

#include "NString.h"

#include <cstddef>

// System values by name. Only "hw.machine" is known: the machine's hardware name (uname's machine unless a
// test sets another, such as "iPad6,4"). With `value` null, `*size` receives the bytes the text needs
// including its terminator; otherwise up to `*size` bytes are written. Returns 0, or -1 for an unknown name
// or a buffer too small.
int USysctlByName(const char* name, void* value, size_t* size);

// An empty text restores uname's machine.
void USysctlSetMachineForTesting(const NString& machine);
