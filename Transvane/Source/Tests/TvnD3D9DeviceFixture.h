/*
 * Gives each Direct3D 9 test a TvnDirect3D9 object made in SetUp, a device made on demand through
 * Create, and helpers that build stand-alone surfaces and move texels in and out through locks.
 * Create keeps both the interface pointer, which holds the reference, and the tests' front-end
 * view of the same device; Drop releases the reference and clears both. TearDown drops the device
 * first, then checks that no device is alive and, once the GPU is idle, that no texture is left,
 * and only after those checks releases the Direct3D object.
 */
#pragma once

// A Direct3D 9 device over the Metal stand-in, made through CreateDevice with the tests' front end, for the
// resource, copy, state and present tests.
#include "TvnTestEnvironment.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DSurface9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DTexture9.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSwapChain.h"
#include "Metal/CMetalDevice.h"

#include <Testing/NMainLoopThread.h>

#include <cstring>
#include <vector>

namespace TvnD3D9DeviceFixture
{
class Fixture : public TvnTestEnvironment::Fixture
{
  protected:
    void SetUp() override
    {
        TvnTestEnvironment::Fixture::SetUp();
        // Made with a null argument; the fixture keeps it until TearDown releases it after the
        // leak checks.
        direct3d = new TvnDirect3D9(nullptr);
    }
    void TearDown() override
    {
        Drop();
        // Every device, surface and texture of the test is gone with its last reference.
        EXPECT_TRUE(TvnD3DDevice::GetLiveDevices().empty());
        // Waiting first lets work still queued on the GPU finish before the live textures are
        // counted.
        MTLTestControls::WaitUntilGPUIdle();
        EXPECT_EQ(MTLTestControls::GetLiveTextureCount(), 0);
        direct3d->Release();
        TvnTestEnvironment::Fixture::TearDown();
    }

    // Only windowing, size and back-buffer format are set; every other field stays zero from the
    // value initialisation.
    static D3DPRESENT_PARAMETERS Parameters(UINT width = 64, UINT height = 64)
    {
        D3DPRESENT_PARAMETERS parameters{};
        parameters.Windowed = TRUE;
        parameters.BackBufferWidth = width;
        parameters.BackBufferHeight = height;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        return parameters;
    }

    // Both members get whatever CreateDevice left in out, which starts null, and the HRESULT goes
    // back to the test to check.
    HRESULT Create(D3DPRESENT_PARAMETERS parameters = Parameters(), HWND focus = nullptr)
    {
        IDirect3DDevice9* out = nullptr;
        const HRESULT result =
            direct3d->CreateDevice(0, D3DDEVTYPE_HAL, focus, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &out);
        d3dDevice = out;
        device = TvnTestEnvironment::FrontEndDevice::From(out);
        return result;
    }

    // A second call does nothing more, since both pointers are already cleared.
    void Drop()
    {
        if (d3dDevice != nullptr)
            d3dDevice->Release();
        d3dDevice = nullptr;
        device = nullptr;
    }

    // Treats the device's 3D device as a CMetalDevice, so it needs a device from Create.
    CMetalDevice& Metal() const { return *static_cast<CMetalDevice*>(device->GetVodir3DDevice()); }

    // A stand-alone surface with the tests' front end's device; released by the caller.
    TvnDirect3DSurface9* MakeSurface(UINT width, UINT height, TVNXD3DFORMAT format, D3DPOOL pool = D3DPOOL_SYSTEMMEM,
                                     DWORD usage = 0)
    {
        const D3DSURFACE_DESC desc{D3DFORMAT(format), D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width,
                                   height};
        return TvnDirect3DSurface9::Create(*device, desc, 0, nullptr, nullptr, 1);
    }

    // Every texel of a 16- or 32-bit surface, read through a read-only lock.
    template <class Texel>
    static std::vector<Texel> Texels(TvnDirect3DSurface& surface)
    {
        std::vector<Texel> texels;
        D3DLOCKED_BOX box{};
        // A failed lock is still followed by Unlock, and the empty vector comes back.
        if (surface.Lock(&box, nullptr, D3DLOCK_READONLY) < 0)
        {
            surface.Unlock();
            return texels;
        }
        for (unsigned y = 0; y < surface.GetHeight(); ++y)
        {
            // Rows step by RowPitch, not by width times texel size; a 64-wide 32-bit surface has
            // 256 bytes of texels per row, and any pitch beyond that is skipped.
            const auto* row = static_cast<const uint8_t*>(box.pBits) + size_t(y) * unsigned(box.RowPitch);
            for (unsigned x = 0; x < surface.GetWidth(); ++x)
            {
                Texel texel;
                // Copying through memcpy reads the texel without needing it to be aligned in the
                // locked memory.
                std::memcpy(&texel, row + x * sizeof(Texel), sizeof(Texel));
                texels.push_back(texel);
            }
        }
        surface.Unlock();
        return texels;
    }

    // Writes raw rows through a whole-surface lock.
    static bool Fill(TvnDirect3DSurface& surface, const std::vector<uint8_t>& bytes, unsigned rowBytes)
    {
        D3DLOCKED_BOX box{};
        if (surface.Lock(&box, nullptr, 0) < 0)
        {
            surface.Unlock();
            return false;
        }
        // Copies rowBytes per row for as long as the row starts inside bytes; 512 bytes with
        // rowBytes 256 write rows 0 and 1.
        for (size_t row = 0; row * rowBytes < bytes.size(); ++row)
            std::memcpy(static_cast<uint8_t*>(box.pBits) + row * unsigned(box.RowPitch), bytes.data() + row * rowBytes,
                        rowBytes);
        // True only when both the lock and the unlock succeed.
        return surface.Unlock() == D3D_OK;
    }

    NMainLoopThread mainLoop;
    TvnDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* d3dDevice = nullptr;
    TvnDirect3DDevice* device = nullptr;
};
} // namespace TvnD3D9DeviceFixture
