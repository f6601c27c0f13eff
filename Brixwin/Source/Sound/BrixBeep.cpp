#include <windows.h>

#include "Sound/CVodirSound.h"

// Both play the framework's alert beep, whatever is asked for.
extern "C" BOOL WINAPI Beep(DWORD, DWORD)
{
    CVodirSound::Beep();
    return TRUE;
}

extern "C" BOOL WINAPI MessageBeep(UINT)
{
    CVodirSound::Beep();
    return TRUE;
}
