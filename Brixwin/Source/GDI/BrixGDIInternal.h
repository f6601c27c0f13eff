#pragma once

#include "GDI/CHDeviceContext.h"

#include <windows.h>

// The device context of a handle; null for a handle that names none.
inline CHDeviceContext* DC(HDC hdc)
{
    return CHDeviceContext::FromHandle(hdc);
}
