#pragma once

#include "COM/CBrixIUnknown.h"
#include "Device/Vodir3DBuffer.h"
#include "Direct3D/Legacy/Core/TvnForeignBindings.h"
#include "Direct3D/Shared/TvnD3DPrivateData.h"

#include <memory>

class TvnDirect3DDevice;

// A vertex buffer of the Direct3D front ends over one 3D-device buffer. A nonzero object usage (made for the
// application) holds a device reference for the buffer's life.
class TvnDirect3DVertexBuffer : public TvnD3DPrivateData, public CBrixIUnknownMTNoCS
{
  public:
    TvnDirect3DVertexBuffer(TvnDirect3DDevice& device, uint32_t length, uint32_t usage, uint32_t objectUsage);
    ~TvnDirect3DVertexBuffer() override;

    unsigned long GetSize() const;
    // The mapped address, or null (no buffer, or a range outside it). A size of 0 maps to the end.
    void* LockBuffer(uint32_t offset, uint32_t size, uint32_t flags);
    bool UnlockBuffer();

    TvnDirect3DDevice& GetDevice() const { return mDevice; }
    // The other cores that draw from the buffer (the Direct3D 7 object makes buffers on its first device).
    TvnForeignBindings& GetForeignBindings() { return mForeignBindings; }
    Vodir3DBuffer* GetBuffer() const { return mBuffer.get(); }
    uint32_t GetObjectUsage() const { return mObjectUsage; }

  protected:
    TvnDirect3DDevice& mDevice;
    uint32_t mObjectUsage;
    std::unique_ptr<Vodir3DBuffer> mBuffer;
    TvnForeignBindings mForeignBindings;
};
