#pragma once

#include <d3d9.h>

#include "COM/CBrixIUnknown.h"
#include "Device/Vodir3DQuery.h"

#include <memory>

class TvnDirect3DDevice;
class Vodir3DDevice;

// IDirect3DQuery9 over a 3D-device query: event, occlusion and timestamp queries. Holds a device reference.
class TvnDirect3DQuery9 : public IDirect3DQuery9, public CBrixIUnknownMTNoCS
{
  public:
    // One reference, or null when the device has no 3D device or makes no query.
    static TvnDirect3DQuery9* Create(TvnDirect3DDevice& device, IDirect3DDevice9* device9, D3DQUERYTYPE type);
    static bool QueryTypeSupported(D3DQUERYTYPE type, const Vodir3DDevice* device);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DQUERYTYPE STDMETHODCALLTYPE GetType() override;
    DWORD STDMETHODCALLTYPE GetDataSize() override;
    HRESULT STDMETHODCALLTYPE Issue(DWORD flags) override;
    // Bit 31 of the flags waits for the result. At most `size` bytes of the 32-bit answer are written.
    HRESULT STDMETHODCALLTYPE GetData(void* data, DWORD size, DWORD flags) override;

  private:
    TvnDirect3DQuery9(TvnDirect3DDevice& device, IDirect3DDevice9* device9, D3DQUERYTYPE type,
                      std::unique_ptr<Vodir3DQuery> query);
    ~TvnDirect3DQuery9() override;

    TvnDirect3DDevice& mDevice;
    IDirect3DDevice9* mDevice9;
    D3DQUERYTYPE mType;
    std::unique_ptr<Vodir3DQuery> mQuery;
};
