#pragma once

#include <windows.h>

// A state from the device's cache, which already carries the caller's reference: written with S_OK, or given
// back with S_FALSE when the caller wants none.
template <typename Facade, typename Interface> HRESULT TvnD3D1xAnswerState(Facade* facade, Interface** out)
{
    if (facade == nullptr)
        return E_OUTOFMEMORY;
    if (out == nullptr)
    {
        facade->Release();
        return S_FALSE;
    }
    *out = facade;
    return S_OK;
}
