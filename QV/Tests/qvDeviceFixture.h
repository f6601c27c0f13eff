#pragma once

// A render device opened headless over the Direct3D 9 front end and the Metal stand-in, with helpers to read
// what the stand-in holds and ran.
#include "TvnTestEnvironment.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"
#include "FileSystems/fsFacade.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexBuffer.h"
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalResourceView.h"
#include "Metal/CMetalTexture.h"
#include "MTLCommandLog.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "YOKMemFS.h"
#include "reDeviceInfo.h"
#include "reEngine.h"
#include "reRenderDevice.h"
#include "reRenderVars.h"
#include "reShader.h"
#include "reShaderCache.h"

#include <Testing/NMainLoopThread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

namespace qvDeviceFixture
{

// An engine without a window: no terminal, a fixed client size.
template <int Width, int Height> class HeadlessEngine : public QV::Engine
{
  protected:
    bool InitTerminal(const QV::EngineOptions&) override { return true; }
    void GetWindowSize(int& width, int& height) override
    {
        width = Width;
        height = Height;
    }
};

// Sets an engine variable for the scope and puts the old value back.
template <class Var, class Value> class ScopedVar
{
  public:
    ScopedVar(Var& var, Value value) : m_var(var), m_old(var.m_Value) { var.m_Value = value; }
    ~ScopedVar() { m_var.m_Value = m_old; }

  private:
    Var& m_var;
    Value m_old;
};

// The frame-building thread's loop in small: wait for the build event, build one half.
class Builder
{
  public:
    explicit Builder(QV::Engine& engine) : m_engine(engine), m_thread([this] { Run(); }) {}
    ~Builder()
    {
        m_stop = true;
        m_thread.join();
    }
    // The build halves run so far, whether they built or not.
    int Turns() const { return m_turns.load(); }

  private:
    void Run()
    {
        while (!m_stop)
            if (!m_engine.SkipFrameBuild() && m_engine.GetBuildEvent().Wait(5))
            {
                ++m_turns;
                m_engine.ProcessSingleFrame();
            }
    }
    QV::Engine& m_engine;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_turns{0};
    std::thread m_thread;
};

// Renders halves until n more frames were presented (or a generous time bound: the builder may be slow).
inline void RenderFrames(QV::Engine& engine, unsigned n)
{
    const unsigned target = QV::RenderDevice::GetNumFrame() + n;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (QV::RenderDevice::GetNumFrame() < target && std::chrono::steady_clock::now() < end)
    {
        engine.ProcessSingleFrame();
        std::this_thread::yield();
    }
    ASSERT_GE(QV::RenderDevice::GetNumFrame(), target);
}

// The Metal texture a draw samples for a Direct3D texture: its default view's.
inline const void* MetalTextureOf(IDirect3DBaseTexture9* texture)
{
    auto* tvn = dynamic_cast<TvnDirect3DTexture*>(static_cast<IUnknown*>(texture));
    if (tvn == nullptr || tvn->GetDefaultView() == nullptr)
        return nullptr;
    auto* metal = static_cast<CMetalTexture*>(tvn->GetK3DTexture());
    return metal->GetMTLViewForActiveTexture(*static_cast<CMetalResourceView*>(tvn->GetDefaultView())).get();
}

inline bool DrawSamples(const MTLCommandRecord& draw, IDirect3DBaseTexture9* texture)
{
    const void* metal = MetalTextureOf(texture);
    for (const auto& [index, binding] : draw.fragment.textures)
        if (metal != nullptr && binding.object == metal)
            return true;
    return false;
}

class Fixture : public TvnTestEnvironment::Fixture
{
  protected:
    void SetUp() override
    {
        TvnTestEnvironment::Fixture::SetUp();
        TvnDirect3D9::SetDeviceFrontEnd(TvnDirect3DDevice9::FrontEnd());
        QV::DeviceInfo::ResetForTesting();
        // Engines open windowed at their headless size.
        SetBrixRegistryInt32(Brixwin::GetBrixAppRegistryKey(), "FullScreen", 0, HKEY_CURRENT_USER);
        device = std::make_unique<QV::RenderDevice>();
    }
    void TearDown() override
    {
        Brixwin::DeleteBrixRegistryValue(Brixwin::GetBrixAppRegistryKey(), "FullScreen", HKEY_CURRENT_USER);
        device.reset();
        QV::RenderDevice::ClearResourceFailureStatus();
        EXPECT_TRUE(TvnD3DDevice::GetLiveDevices().empty());
        MTLTestControls::WaitUntilGPUIdle();
        TvnTestEnvironment::Fixture::TearDown();
    }

    bool Open(unsigned flags = QV::RenderDevice::InitFlag32Bit, int width = 64, int height = 64)
    {
        return device->Init(width, height, flags, 60);
    }
    static IDirect3DDevice9* D3D() { return QV::RenderDevice::GetInterface(); }
    static CMetalDevice& Metal()
    {
        return *static_cast<CMetalDevice*>(TvnDirect3DDevice9::CoreOf(D3D())->GetVodir3DDevice());
    }
    static std::vector<MTLCommandRecord> TakeLog()
    {
        MTLTestControls::WaitUntilGPUIdle();
        for (const std::string& message : MTLTestControls::TakeValidationMessages(Metal().GetMTLDevice()))
            ADD_FAILURE() << "validation: " << message;
        return MTLTestControls::TakeCommandLog(Metal().GetMTLDevice());
    }
    static std::vector<MTLCommandRecord> TakeDraws()
    {
        std::vector<MTLCommandRecord> draws;
        for (const MTLCommandRecord& record : TakeLog())
            if (record.kind == MTLCommandKind::Draw || record.kind == MTLCommandKind::DrawIndexed)
                draws.push_back(record);
        return draws;
    }
    // The texels of a 32-bit surface, read back through a system-memory copy.
    static std::vector<uint32_t> ReadBack(IDirect3DSurface9* surface)
    {
        std::vector<uint32_t> texels;
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        if (D3D()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                               nullptr) < 0)
            return texels;
        if (D3D()->GetRenderTargetData(surface, copy) >= 0)
        {
            D3DLOCKED_RECT rect{};
            if (copy->LockRect(&rect, nullptr, D3DLOCK_READONLY) >= 0)
            {
                for (UINT y = 0; y < desc.Height; ++y)
                    for (UINT x = 0; x < desc.Width; ++x)
                    {
                        uint32_t texel;
                        std::memcpy(&texel, static_cast<const uint8_t*>(rect.pBits) + y * UINT(rect.Pitch) + x * 4,
                                    4);
                        texels.push_back(texel);
                    }
                copy->UnlockRect();
            }
        }
        copy->Release();
        return texels;
    }
    static std::vector<uint32_t> ReadBackBuffer()
    {
        IDirect3DSurface9* target = nullptr;
        if (D3D()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target) < 0)
            return {};
        std::vector<uint32_t> texels = ReadBack(target);
        target->Release();
        return texels;
    }
    // Whether a draw's vertex bindings hold the bytes at `at` bytes past the bound stream offset of the buffer:
    // device buffers by their Metal buffer, host buffers as inline bytes.
    static bool DrawBindsBytes(const MTLCommandRecord& draw, IDirect3DVertexBuffer9* buffer, size_t at,
                               const void* expected, size_t size)
    {
        auto* tvn = dynamic_cast<TvnDirect3DVertexBuffer*>(static_cast<IUnknown*>(buffer));
        if (tvn == nullptr)
            return false;
        const void* identity = nullptr;
        const uint8_t* contents = nullptr;
        if (auto* metal = dynamic_cast<CMetalDeviceBuffer*>(tvn->GetBuffer()))
        {
            MTLBuffer mtl = metal->GetCurrentMTLBuffer();
            identity = mtl.get();
            contents = static_cast<const uint8_t*>(mtl.contents());
        }
        for (const auto& [index, binding] : draw.vertex.buffers)
        {
            if (identity != nullptr && binding.object == identity && contents != nullptr &&
                std::memcmp(contents + binding.offset + at, expected, size) == 0)
                return true;
            if (binding.object == nullptr && binding.bytes.size() >= at + size &&
                std::memcmp(binding.bytes.data() + at, expected, size) == 0)
                return true;
        }
        return false;
    }
    NMainLoopThread mainLoop;
    std::unique_ptr<QV::RenderDevice> device;
};

// The device opened with built-in effect files in a memory file system and the engine's shader cache over it.
class ShaderFixture : public Fixture
{
  protected:
    void TearDown() override
    {
        QV::SetEngineShaderCache(nullptr);
        cache.reset();
        QV::Shader::SetDevice(nullptr);
        YOK::FS::Done();
        files.Reset();
        Fixture::TearDown();
    }

    // Opens the device, then serves each named effect as a built-in one.
    bool OpenWithEffects(std::initializer_list<const char*> effects)
    {
        if (!Open())
            return false;
        files = new YOKMemFS::MemFS();
        for (const char* effect : effects)
            files->AddFile(effect, "// built in");
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
        QV::Shader::SetDevice(device.get());
        cache = std::make_unique<QV::ShaderCache>();
        cache->SetHwProfile(0);
        QV::SetEngineShaderCache(cache.get());
        return true;
    }

    YOK::RCPtr<YOKMemFS::MemFS> files;
    std::unique_ptr<QV::ShaderCache> cache;
};

} // namespace qvDeviceFixture
