#pragma once

#include "COM/CBrixIUnknown.h"
#include "Direct3D/Shared/TvnD3DPrivateData.h"
#include "NString.h"

// The base of every Direct3D 10/11 object but the device: atomic COM counts, private data and a debug name
// that mirrors the WKPDID_D3DDebugObjectName entry.
class TvnD3DObject : public TvnD3DPrivateData, public CBrixIUnknownMTNoCS
{
  public:
    static constexpr const char* sDefaultName = "<unnamed>";

    TvnD3DObject();
    ~TvnD3DObject() override = default;

    // Called after the name changed.
    virtual void UpdateName() {}

    void SetName(const NString& name);
    const NString& GetName() const { return mName; }

    HRESULT SetPrivateData(REFGUID guid, UINT size, const void* data);
    HRESULT SetPrivateDataInterface(REFGUID guid, IUnknown* unknown);
    HRESULT GetPrivateData(REFGUID guid, UINT* size, void* data) const;

  private:
    NString mName;
};
