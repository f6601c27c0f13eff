#pragma once

#include <cstdint>

// One raw-input record, queued for the Win32 layer, recorded and replayed.
struct CRIData
{
    uint32_t type = 0;    // 0 mouse, 1 keyboard
    uintptr_t device = 0; // 0 for records made from framework events
    uint8_t action = 0;   // keyboard: 1 down, 0 up; mouse: 4/5 move x/y, 6 wheel, 11 button down, 3 button up
    int32_t value = 0;    // HID usage, button number or signed amount
};
