#pragma once

#include "NString.h"

#include <cstddef>

// System values by name. Two are known: "hw.machine", the machine's hardware name (uname's machine unless a
// test sets another, such as "iPad6,4"), and "hw.model", the model name the host's firmware gives (the
// host's hardware name when it gives none). With `value` null, `*size` receives the bytes the text needs
// including its terminator; otherwise up to `*size` bytes are written. Returns 0, or -1 for an unknown name
// or a buffer too small.
int USysctlByName(const char* name, void* value, size_t* size);

// An empty text restores uname's machine.
void USysctlSetMachineForTesting(const NString& machine);
