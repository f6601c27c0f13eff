#pragma once

#include "Device/Vodir3DResource.h"
#include "NFile.h"

// A buffer of the device. Its contents can be replaced while the GPU reads them (instances).
class Vodir3DBuffer : public Vodir3DResourceStorage, public Vodir3DResourceInstance
{
  public:
    Vodir3DBuffer(Vodir3DDevice& device, const Vodir3DBufferDesc& desc);

    // Smallest buffer, in bytes, that front ends map rather than copy into; set from their configuration.
    static inline int64_t smMinToMap = 0;

    virtual void ClearBufferData(Vodir3D::Format format, unsigned long offset, unsigned long size, unsigned long stride,
                                 const void* value) = 0;
    virtual void* Map(uint32_t map, unsigned long offset, unsigned long size) = 0;
    virtual void Unmap() = 0;
    virtual void BufferSubData(unsigned long offset, unsigned long size, const void* data) = 0;
    virtual void CopySubData(Vodir3DBuffer& source, unsigned long sourceOffset, unsigned long destinationOffset,
                             unsigned long size) = 0;
    virtual void CopyResource(Vodir3DBuffer& source) = 0;
    // Writes the contents to `file` + ".bin", or without a file to "Buffer <name>.bin" in "Buffer_Extracts" of
    // the log folder. A debugging aid; does nothing when the buffer cannot be mapped.
    virtual void DumpToFile(const NFile* file);
    virtual const void* GetBasePointer() const { return nullptr; }
    virtual void* GetMutableBasePointer() { return nullptr; }

    uint64_t GetSize() const { return mSize; }
    uint32_t GetBufferBinding() const { return mBufferBinding; }

    // Process-wide storage counters (bytes); nothing in this build changes them.
    static uint64_t GetTotalStorage();
    static uint64_t GetTotalVertexStorage();
    static uint64_t GetTotalPixelStorage();
    static uint64_t GetTotalUniformStorage();
    static uint64_t GetTotalTextureStorage();

  private:
    uint64_t mSize;
    uint32_t mBufferBinding;
};
