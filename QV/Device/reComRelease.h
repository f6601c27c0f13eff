#pragma once

// Releases a COM object the caller holds and clears the pointer; a null pointer is left as it is.

namespace QV
{

template <class T> void ReleaseAndNull(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

} // namespace QV
