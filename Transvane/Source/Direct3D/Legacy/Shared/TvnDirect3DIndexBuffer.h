#pragma once

#include "COM/CBrixIUnknown.h"
#include "Core/Vodir3DTypes.h"
#include "Device/Vodir3DBuffer.h"
#include "Direct3D/Shared/TvnD3DPrivateData.h"

#include <memory>

class TvnDirect3DDevice;

// An index buffer of the Direct3D front ends over one 3D-device buffer, with its index format and the base
// vertex index the device stores with the binding.
class TvnDirect3DIndexBuffer : public TvnD3DPrivateData, public CBrixIUnknownMTNoCS
{
  public:
    TvnDirect3DIndexBuffer(TvnDirect3DDevice& device, uint32_t length, uint32_t usage, Vodir3D::Index indexFormat,
                           uint32_t objectUsage);
    ~TvnDirect3DIndexBuffer() override;

    unsigned long GetSize() const;
    void* LockBuffer(uint32_t offset, uint32_t size, uint32_t flags);
    bool UnlockBuffer();

    TvnDirect3DDevice& GetDevice() const { return mDevice; }
    Vodir3DBuffer* GetBuffer() const { return mBuffer.get(); }
    uint32_t GetObjectUsage() const { return mObjectUsage; }
    Vodir3D::Index GetIndexFormat() const { return mIndexFormat; }

    int32_t mBaseVertexIndex = 0;

  protected:
    TvnDirect3DDevice& mDevice;
    uint32_t mObjectUsage;
    std::unique_ptr<Vodir3DBuffer> mBuffer;
    Vodir3D::Index mIndexFormat;
};
