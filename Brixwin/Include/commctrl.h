#pragma once

// The common controls: registration, header and track-bar messages.

#include "windef.h"
#include "winuser.h"
#include "brixwin_dialogs.h"

#define ICC_WIN95_CLASSES 0x000000FF

struct INITCOMMONCONTROLSEX
{
    DWORD dwSize;
    DWORD dwICC;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;
static_assert(sizeof(INITCOMMONCONTROLSEX) == 8);

extern "C"
{
    void WINAPI InitCommonControls(void);
    BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
}
