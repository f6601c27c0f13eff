// Loads arbitrary bytes as a 2D or cube texture file through the D3DX loaders on a Direct3D 9 device over the
// Metal stand-in, then reads every level it made. Byte 0: bit 0 chooses the cube loader. Bytes 1-4: the mip
// levels asked for (0 default, 1 from the file, 255 a huge count, else the value), the DDS levels to skip
// (0: the default mip filter), the requested size (0 default, else a power of two up to 1024) and the format
// (1 A8R8G8B8, 2 DXT1, else from the file). The file follows.
#include "Core/CVodirGPU.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3D9.h"
#include "Display/CVodirDisplayManager.h"
#include "MTLTestControls.h"
#include "NBundle.h"
#include "NData.h"
#include "NFile.h"
#include "NFileUtilities.h"
#include "Targets/iOS/Metal/CiOSMetalDevice.h"
#include "UScreen.h"

#include <Testing/NMainLoopThread.h>

#include <d3dx9tex.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
struct Environment
{
    Environment()
    {
        std::string pattern = "/tmp/tvn-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        const NFile folder(pattern.c_str());
        const NFile bundle = folder.GetChild("Bundle");
        const std::string info = "{\"VodirRegistryPath\": \"Prefs/registry.xml\"}";
        NFile(bundle.GetChild("Info.json")).SetData(NData(info.size(), info.data()));
        NBundle::SetMainFolder(bundle);
        NFileUtilities::SetHomeDirectory(folder.GetChild("Home"));
        MTLTestControls::Reset();
        Vodir3DRegisterMetalBackend();
        gpu.supportedAPIs = uint32_t(Vodir3D::API::Metal);
        CVodirGPU::SetCurrentGPU(&gpu);
        UScreen::ResetForTesting();
        CVodirDisplayManager::ResetForTesting();
        CVodirDisplayManager::SetScreenDevice(CVodirDisplayManager::GetMainScreenDevice());
        TvnDirect3D9::SetDeviceFrontEnd(nullptr);
        direct3d = new TvnDirect3D9(nullptr);
        D3DPRESENT_PARAMETERS parameters{};
        parameters.Windowed = TRUE;
        parameters.BackBufferWidth = 64;
        parameters.BackBufferHeight = 64;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        if (direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                   &device) != D3D_OK)
            std::abort();
    }

    NMainLoopThread mainLoop;
    CVodirGPU gpu;
    TvnDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

Environment* sEnvironment = nullptr;

void ReadLevel(IDirect3DSurface9* surface)
{
    if (surface == nullptr)
        return;
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    D3DLOCKED_RECT locked{};
    if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK && locked.pBits != nullptr && desc.Height > 0)
    {
        volatile uint8_t last = static_cast<const uint8_t*>(locked.pBits)[0];
        (void)last;
    }
    surface->UnlockRect();
    surface->Release();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sEnvironment = new Environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const bool cube = (data[0] & 1) != 0;
    const UINT levels = data[1] == 0 ? D3DX_DEFAULT : data[1] == 1 ? D3DX_FROM_FILE : data[1] == 255 ? 0x7FFFFFFF
                                                                                                      : data[1];
    const DWORD mipFilter = data[2] == 0 ? D3DX_DEFAULT : D3DX_SKIP_DDS_MIP_LEVELS(data[2] & 31, D3DX_FILTER_NONE);
    const UINT extent = data[3] == 0 ? D3DX_DEFAULT : 1u << (data[3] % 11);
    const D3DFORMAT format = data[4] == 1 ? D3DFMT_A8R8G8B8 : data[4] == 2 ? D3DFMT_DXT1 : D3DFMT_UNKNOWN;
    const uint8_t* file = data + 5;
    const UINT length = UINT(size - 5);
    IDirect3DDevice9* device = sEnvironment->device;
    D3DXIMAGE_INFO info{};
    if (cube)
    {
        IDirect3DCubeTexture9* texture = nullptr;
        if (Transvane_D3DXCreateCubeTextureFromFileInMemoryEx_9(device, file, length, extent, levels, 0, format,
                                                                D3DPOOL_MANAGED, D3DX_FILTER_NONE, mipFilter, 0,
                                                                &info, nullptr, &texture) == D3D_OK &&
            texture != nullptr)
        {
            for (UINT face = 0; face < 6; ++face)
                for (UINT level = 0; level < texture->GetLevelCount(); ++level)
                {
                    IDirect3DSurface9* surface = nullptr;
                    texture->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, &surface);
                    ReadLevel(surface);
                }
            texture->Release();
        }
        return 0;
    }
    IDirect3DTexture9* texture = nullptr;
    if (Transvane_D3DXCreateTextureFromFileInMemoryEx_9(device, file, length, extent, extent, levels, 0, format,
                                                        D3DPOOL_MANAGED, D3DX_FILTER_NONE, mipFilter, 0, &info,
                                                        nullptr, &texture) == D3D_OK &&
        texture != nullptr)
    {
        for (UINT level = 0; level < texture->GetLevelCount(); ++level)
        {
            D3DSURFACE_DESC desc{};
            if (texture->GetLevelDesc(level, &desc) != D3D_OK)
                __builtin_trap(); // every level the texture reports exists
            IDirect3DSurface9* surface = nullptr;
            texture->GetSurfaceLevel(level, &surface);
            ReadLevel(surface);
        }
        texture->Release();
    }
    return 0;
}
