#pragma once

#include "COM/CBrixIUnknown.h"

#include <wbemidl.h>

// The IUnknown part of the WMI classes: single-threaded counts, and QueryInterface answers IID_IUnknown only.
template <class Interface>
class CBrixWbemObject : public Interface, public CBrixIUnknownST
{
  public:
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override
    {
        return InternalQueryInterface(riid, ppvObject);
    }
    ULONG AddRef() override { return ExternalAddRef(); }
    ULONG Release() override { return ExternalRelease(); }
};
