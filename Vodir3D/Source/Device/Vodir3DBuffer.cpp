/*
 * Builds a buffer from its description, keeping the size and binding, and writes its contents to a
 * file for debugging.
 */
#include "Device/Vodir3DBuffer.h"

#include "Log/CVodirLog.h"
#include "NData.h"

Vodir3DBuffer::Vodir3DBuffer(Vodir3DDevice& device, const Vodir3DBufferDesc& desc)
    : Vodir3DResourceStorage(device, desc), mSize(desc.size), mBufferBinding(desc.bufferBinding)
{
}

void Vodir3DBuffer::DumpToFile(const NFile* file)
{
    // The map is for reading with offset and size 0. mSize bytes are copied out before Unmap, so
    // the file is written from the copy and not from mapped memory.
    const void* mapped = Map(Vodir3D::kBufferMapRead, 0, 0);
    if (mapped == nullptr)
        return;
    NData bytes(size_t(mSize), mapped);
    Unmap();

    NFile target;
    if (file != nullptr)
    {
        target = NFile(file->GetPath() + ".bin");
    }
    else
    {
        NFile logs = CVodirLog::GetFileLogDir();
        NFile folder = logs.GetChild("Buffer_Extracts");
        // The log folder is created before its Buffer_Extracts child.
        if (!logs.Exists())
            logs.CreateDirectory();
        if (!folder.Exists())
            folder.CreateDirectory();
        target = folder.GetChild("Buffer " + GetName() + ".bin");
    }
    target.SetData(bytes);
}

// Every counter returns 0 whatever buffers exist.
uint64_t Vodir3DBuffer::GetTotalStorage()
{
    return 0;
}

uint64_t Vodir3DBuffer::GetTotalVertexStorage()
{
    return 0;
}

uint64_t Vodir3DBuffer::GetTotalPixelStorage()
{
    return 0;
}

uint64_t Vodir3DBuffer::GetTotalUniformStorage()
{
    return 0;
}

uint64_t Vodir3DBuffer::GetTotalTextureStorage()
{
    return 0;
}
