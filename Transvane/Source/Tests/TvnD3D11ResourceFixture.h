#pragma once

// A Direct3D 11 device over the Metal stand-in for the resource and view tests, with helpers that read the
// bytes the 3D layer holds.
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xResource.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"
#include "TvnD3D11DeviceFixture.h"

#include <cstring>
#include <vector>

namespace TvnD3D11ResourceFixture
{
class Fixture : public TvnD3D11DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        TvnD3D11DeviceFixture::Fixture::SetUp();
        TvnD3D1xBuffer::sAlignStructuredBuffers = false;
        TvnD3D1xResource::ResetClientStorageSettingForTesting();
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            EXPECT_EQ(device->Release(), 0u);
        }
        TvnD3D1xBuffer::sAlignStructuredBuffers = false;
        TvnD3D1xResource::ResetClientStorageSettingForTesting();
        TvnD3D11DeviceFixture::Fixture::TearDown();
    }

    void Open()
    {
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }
    TvnD3D11Device& Core() { return *Front(device); }
    Vodir3DDevice& Vodir() { return *Core().GetVodir3DDevice(); }

    // Turns one capability of the 3D device on or off.
    void SetCap(unsigned bit, bool on)
    {
        std::bitset<64> bits = Vodir().GetCapBits();
        bits.set(bit, on);
        Vodir().SetCaps(bits, Vodir().GetCapLimits(), Vodir().GetCapFloats());
    }

    ID3D11Buffer* MakeBuffer(UINT byteWidth, D3D11_USAGE usage, UINT bind, UINT cpu = 0, UINT misc = 0,
                             UINT stride = 0, const void* data = nullptr)
    {
        D3D11_BUFFER_DESC desc{byteWidth, usage, bind, cpu, misc, stride};
        D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(device->CreateBuffer(&desc, data != nullptr ? &initial : nullptr, &buffer), S_OK);
        return buffer;
    }
    static TvnD3D1xBuffer& BufferCore(ID3D11Buffer* buffer)
    {
        return *static_cast<TvnD3D1xBuffer*>(dynamic_cast<TvnD3D1xResource*>(buffer));
    }
    // The bytes the 3D layer holds for a buffer.
    static std::vector<uint8_t> Stored(ID3D11Buffer* buffer)
    {
        Vodir3DBuffer* storage = BufferCore(buffer).GetBufferStorage();
        // Copies run on the GPU: wait for them.
        Settle(storage->GetDevice());
        const auto* bytes = static_cast<const uint8_t*>(storage->Map(Vodir3D::kBufferMapRead, 0, 0));
        EXPECT_NE(bytes, nullptr);
        if (bytes == nullptr)
            return {};
        std::vector<uint8_t> out(bytes, bytes + storage->GetSize());
        storage->Unmap();
        return out;
    }
    // Commits the open command buffer and waits for the GPU.
    static void Settle(Vodir3DDevice& vodir)
    {
        if (CMetalCommandQueue* queue = static_cast<CMetalDevice&>(vodir).GetCommandQueue())
            queue->Flush(true, false, false);
        MTLTestControls::WaitUntilGPUIdle();
    }
    static std::vector<uint8_t> Sequence(size_t size, uint8_t start = 1)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(start + i);
        return bytes;
    }

    ID3D11Device* device = nullptr;
};
} // namespace TvnD3D11ResourceFixture
