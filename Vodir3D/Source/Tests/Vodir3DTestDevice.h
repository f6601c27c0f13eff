/*
 * Implements a test subclass of Vodir3DDevice whose backend hooks stay in process. Buffers become
 * TestBuffer byte vectors, and textures that pass CheckTextureDesc become TestTexture objects that
 * cannot be mapped. The GUI appears only when `withGUI` is set, while shaders, queries, overlays
 * and vertex arrays come back null, and every draw or dispatch reports false. State hooks append
 * strings to the public `log`, so tests can check the order of calls and whether the base cache
 * already held the value. Public fields steer the answers (`mappable`, `instances`,
 * `produceImage`, `imageColour`), and counters record FinishInit and RemoveResource calls.
 */
#pragma once

// A device backend for tests: keeps buffers in memory, records the hook calls the base makes and answers
// every other operation with nothing.
#include "Core/CVodirGPU.h"
#include "Core/Vodir3DOverlay.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DImGUI.h"
#include "Device/Vodir3DProfiler.h"
#include "Device/Vodir3DQuery.h"
#include "Device/Vodir3DShader.h"
#include "Device/Vodir3DStates.h"
#include "Device/Vodir3DTexture.h"
#include "Images/CImage.h"

#include <string>
#include <vector>

namespace Vodir3DTestDevice
{
class TestBuffer : public Vodir3DBuffer
{
  public:
    // Storage is zero-filled to `desc.size` bytes. When `data` is given, exactly that many bytes
    // are copied from it, so it must hold at least `desc.size` bytes.
    TestBuffer(Vodir3DDevice& device, const Vodir3DBufferDesc& desc, const void* data)
        : Vodir3DBuffer(device, desc), bytes(size_t(desc.size), 0)
    {
        if (data != nullptr)
            std::memcpy(bytes.data(), data, bytes.size());
    }

    void ClearBufferData(Vodir3D::Format, unsigned long, unsigned long, unsigned long, const void*) override {}
    // Tests clear `mappable` to make Map return null and so drive the failure path.
    void* Map(uint32_t, unsigned long, unsigned long) override { return mappable ? bytes.data() : nullptr; }
    void Unmap() override {}
    // The range from `offset` to `offset + size` must lie within `bytes`, because the copy writes
    // straight into the vector's storage.
    void BufferSubData(unsigned long offset, unsigned long size, const void* data) override
    {
        std::memcpy(bytes.data() + offset, data, size);
    }
    void CopySubData(Vodir3DBuffer&, unsigned long, unsigned long, unsigned long) override {}
    void CopyResource(Vodir3DBuffer&) override {}
    // Reports whatever the test stores in `instances`.
    unsigned GetInstanceCount() const override { return instances; }

    std::vector<uint8_t> bytes;
    bool mappable = true;
    unsigned instances = 0;
};

class TestTexture : public Vodir3DTexture
{
  public:
    using Vodir3DTexture::Vodir3DTexture;
    // Always returns null, so any texture map attempt on this device fails.
    void* MapBase(unsigned, uint32_t, const CVodirVector3<unsigned>&, const CVodirVector3<unsigned>&, unsigned&,
                  unsigned&) override
    {
        return nullptr;
    }
    void UnmapBase(unsigned) override {}
    void SetLargestMipLevel(unsigned char) override {}
    void CopyResource(Vodir3DTexture&) override {}
    void CopyResourceScaled(Vodir3DTexture&) override {}
    void CopySubresourceRegion(Vodir3DTexture&, const CVodirVector3<unsigned>&, const CVodirVector3<unsigned>&,
                               const CVodirVector3<unsigned>&, unsigned, unsigned) override
    {
    }
    void CopySubresourceRegionScaled(Vodir3DTexture&, const CVodirVector3<unsigned>&,
                                     const CVodirVector3<unsigned>&, const CVodirVector3<unsigned>&,
                                     const CVodirVector3<unsigned>&, unsigned, unsigned, bool) override
    {
    }
    void CopyMultipleSubresources(Vodir3DTexture&, unsigned, unsigned, unsigned) override {}
    void UpdateSubresource(const void*, unsigned, unsigned, const CVodirVector3<unsigned>&,
                           const CVodirVector3<unsigned>&, unsigned, unsigned) override
    {
    }
    void ResolveSubresource(unsigned, Vodir3DTexture&, unsigned, Vodir3D::Format) override {}
};

class TestShader : public Vodir3DShader
{
  public:
    // The reflection language is fixed to Metal, matching TestDevice::GetShaderLanguage.
    // TestDevice::CreateShader returns null, so it never builds this class.
    TestShader(Vodir3DDevice& device, Vodir3D::ShaderType type)
        : Vodir3DShader(device, std::make_unique<Vodir3DShaderReflection>(type, Vodir3D::ShaderLanguage::Metal))
    {
    }
    // The source text is discarded. Only the flag records that a source was attached.
    void AttachSource(std::string&&) override { mHasSource = true; }
    // Always succeeds, clears the pending-source flag and marks the shader compiled.
    bool Compile() override
    {
        mHasSource = false;
        mIsCompiled = true;
        return true;
    }
    void Dump() override {}
};

class TestGUI : public Vodir3DImGUI
{
  public:
    // Keeps a reference to the log, so the log vector must outlive the GUI. CreateGUI passes the
    // owning device's `log`.
    TestGUI(Vodir3DDevice& device, std::vector<std::string>& log) : Vodir3DImGUI(device), mLog(log) {}
    bool IsUsed() const override { return true; }
    bool CreateShaders() override { return true; }
    void Init() override { mLog.push_back("gui.init"); }
    void NewFrame() override { mLog.push_back("gui.frame"); }
    void Draw() override { mLog.push_back("gui.draw"); }

  private:
    std::vector<std::string>& mLog;
};

// The GPU of devices made without one: supports Metal only.
inline const CVodirGPU& MetalOnlyGPU()
{
    // Built once on the first call and never freed, so the returned reference stays valid for the
    // whole run, including during static destruction. C++ guarantees that initialising the local
    // static happens only once, even across threads.
    static CVodirGPU* sGPU = [] {
        auto* gpu = new CVodirGPU();
        // Only the Metal API bit is set.
        gpu->supportedAPIs = uint32_t(Vodir3D::API::Metal);
        return gpu;
    }();
    return *sGPU;
}

class TestDevice : public Vodir3DDevice
{
  public:
    explicit TestDevice(const CVodirGPU& gpu = MetalOnlyGPU(), const Vodir3DConfig& config = Vodir3DConfig())
        : Vodir3DDevice(gpu, config)
    {
        // Set after the base constructor has run, so anything the base constructor itself queries
        // still sees its own default.
        mAPI = Vodir3D::API::Metal;
    }
    // Resources are disposed while TestDevice's overrides are still active. As a result, virtual
    // calls such as RemoveResource still reach the counters here, which they would not once the
    // base destructor began.
    ~TestDevice() override
    {
        DisposeResources();
        DestroyWarmer();
    }

    // Skips the base set-up for capability-only devices, as the Metal device does.
    void FinishInit(CVodirWindow* window) override
    {
        // Counted before the configuration check, so capability-only devices are counted too.
        finishInitCalls++;
        if (!GetConfig().Get<K3DConfig::Core::CapabilitiesOnly>())
            Vodir3DDevice::FinishInit(window);
    }

    const char* GetAPIName() override { return "Test"; }
    uint32_t GetAPIVersion() const override { return 1; }
    uint32_t GetDriverVersion() const override { return 1; }
    std::unique_ptr<Vodir3DBlendState> CreateBlendState(const Vodir3DBlendDesc& desc) override
    {
        return std::make_unique<Vodir3DBlendState>(*this, desc);
    }
    // The final flag is ignored. The buffer receives `name` before being handed back.
    std::unique_ptr<Vodir3DBuffer> CreateBuffer(const Vodir3DBufferDesc& desc, const void* data, const NString& name,
                                                bool) override
    {
        auto buffer = std::make_unique<TestBuffer>(*this, desc, data);
        buffer->SetName(name);
        return buffer;
    }
    std::unique_ptr<Vodir3DDepthStencilState> CreateDepthStencilState(const Vodir3DDepthStencilDesc& desc) override
    {
        return std::make_unique<Vodir3DDepthStencilState>(*this, desc);
    }
    std::unique_ptr<Vodir3DImGUI> CreateGUI() override
    {
        // The GUI shares this device's `log`, so its init, frame and draw entries interleave with
        // the state-hook entries.
        return withGUI ? std::make_unique<TestGUI>(*this, log) : nullptr;
    }
    std::unique_ptr<Vodir3DOverlay> CreateOverlay() override { return nullptr; }
    std::unique_ptr<Vodir3DQuery> CreateQuery(Vodir3D::QueryType) override { return nullptr; }
    std::unique_ptr<Vodir3DRasterizerState> CreateRasterizerState(const Vodir3DRasterizerDesc& desc) override
    {
        return std::make_unique<Vodir3DRasterizerState>(*this, desc);
    }
    std::unique_ptr<Vodir3DSamplerState> CreateSamplerState(const Vodir3DSamplerDesc& desc) override
    {
        return std::make_unique<Vodir3DSamplerState>(*this, desc);
    }
    std::unique_ptr<Vodir3DShaderReflection> CreateShaderReflection(Vodir3D::ShaderType type,
                                                                    Vodir3D::ShaderLanguage language) const override
    {
        return std::make_unique<Vodir3DShaderReflection>(type, language);
    }
    std::unique_ptr<Vodir3DShader> CreateShader(std::unique_ptr<Vodir3DShaderReflection>) override { return nullptr; }
    // The initial subresource data is ignored, so the texture content is never uploaded. A
    // descriptor rejected by CheckTextureDesc yields null.
    std::unique_ptr<Vodir3DTexture> CreateTexture(const Vodir3DTextureDesc& desc,
                                                  const std::vector<Vodir3DSubresourceDataDesc>&, bool,
                                                  const char*) override
    {
        if (!CheckTextureDesc(desc))
            return nullptr;
        return std::make_unique<TestTexture>(*this, desc);
    }
    std::unique_ptr<Vodir3DVertexArray> CreateVertexArray(const Vodir3DVertexInputDesc*, unsigned, const unsigned*,
                                                          const bool*, unsigned) override
    {
        return nullptr;
    }
    Vodir3D::ShaderLanguage GetShaderLanguage(Vodir3D::ShaderType) const override
    {
        return Vodir3D::ShaderLanguage::Metal;
    }
    void Flush(bool) override {}
    void BlitToDeviceBackbuffer(Vodir3DTexture&, bool, const NRectangleT<float>*, const NRectangleT<float>*) override {}
    void SetViewports(unsigned, const Vodir3D::Viewport*) override {}
    void SetScissorRects(unsigned, const Vodir3D::Rect*) override {}
    void SetBlendColor(const float (&)[4]) override {}
    void SetSampleMask(bool, unsigned) override {}
    void SetShouldMatchD3DCoordinates(bool) override {}
    int GetCoordinateSystem() const override { return 1; }
    void SetComputePipelineShader(Vodir3DShader*) override {}
    bool SetRenderPipelineShaders(Vodir3DShader* const (&)[Vodir3D::kRenderStageCount]) override
    {
        return true;
    }
    void SetRenderPipelineRenderTargets(Vodir3DResourceView* const (&)[Vodir3D::kColorAttachmentCount],
                                        Vodir3DResourceView*) override
    {
    }
    void SetRenderPipelineAttachmentlessParameters(NSizeT<unsigned>, unsigned) override {}
    bool DrawPrimitives(unsigned, unsigned) override { return false; }
    bool DrawInstancedPrimitives(unsigned, unsigned, unsigned, unsigned) override { return false; }
    bool DrawInstancedIndirectPrimitives(Vodir3DBuffer&, unsigned) override { return false; }
    bool DrawIndexedPrimitives(unsigned, Vodir3D::Index, unsigned long, int) override { return false; }
    bool DrawIndexedInstancedPrimitives(unsigned, Vodir3D::Index, unsigned long, unsigned) override { return false; }
    bool DrawIndexedInstancedPrimitives(unsigned, Vodir3D::Index, unsigned long, unsigned, int, unsigned) override
    {
        return false;
    }
    bool DrawIndexedInstancedIndirectPrimitives(Vodir3DBuffer&, Vodir3D::Index, unsigned) override { return false; }
    bool DrawPrimitivesForOverlay(unsigned, unsigned) override { return false; }
    bool DrawIndexedPrimitivesForOverlay(unsigned, Vodir3D::Index, unsigned long, int) override { return false; }
    bool DispatchCompute(unsigned long, unsigned long, unsigned long) override { return false; }
    bool DispatchComputeIndirect(Vodir3DBuffer&, unsigned) override { return false; }
    // Forwards to the base, so the base's stored primitive type follows each call.
    void SetPrimitiveType(Vodir3D::Primitive primitive, unsigned controlPoints) override
    {
        StorePrimitiveType(primitive, controlPoints);
    }
    // The frame as 32-bit pixels of `imageColour`.
    bool GetImageOfContext(const NRectangleT<float>& rect, CImage& image) override
    {
        // Width and height are truncated to int for the log entry, so a 640.7 x 480 rectangle is
        // logged as "image 640x480".
        log.push_back("image " + std::to_string(int(rect.size.width)) + "x" + std::to_string(int(rect.size.height)));
        // When `produceImage` is false, no image is created and the call reports failure. The log
        // entry is written either way.
        if (produceImage && image.CreateEmpty(rect, short(32), 1) == kNoErr)
            image.GetImageBuffer().ClearImage(imageColour);
        return produceImage;
    }
    bool GetImageOfContextDrawBuffer(Vodir3D::Attachment, bool&, bool&, CImage&) override { return false; }
    void PrepareForOverlayDraw() override {}
    void Hide3DView() override {}
    void Show3DView() override {}
    bool HasRenderbufferSupport(Vodir3D::Format, unsigned) override { return true; }
    void BreakInDebugger() override {}
    float GetDepthBiasEpsilon(Vodir3D::Format) override { return 0.0f; }
    void PushDebugGroup(const char*) override {}
    void PopDebugGroup() override {}
    void InsertEventMarker(const char*) override {}
    double GetGPUFrameTime() const override { return 0.0; }
    // Records the size through the base helper and always reports success.
    bool SetFrameBufferSize(const NSizeT<float>& size) override
    {
        SetFrameBufferSizeBase(size);
        return true;
    }
    // Only counts the call. Nothing is released here.
    void RemoveResource(Vodir3DResource&) override { removedResources++; }

    // Entries appended in the order the base calls the hooks, such as "blend set (cached)" or
    // "gui.draw".
    std::vector<std::string> log;
    bool withGUI = false;
    bool produceImage = true;
    uint32_t imageColour = 0;
    int finishInitCalls = 0;
    int removedResources = 0;

  protected:
    // " (cached)" means the base already returned this same state from GetBlendState when the hook
    // ran.
    void SetBlendStateImpl(Vodir3DBlendState* state) override
    {
        log.push_back(std::string("blend ") + (state != nullptr ? "set" : "null") +
                      (GetBlendState() == state ? " (cached)" : ""));
    }
    void SetDepthStencilStateImpl(Vodir3DDepthStencilState* state, unsigned reference, float minimum,
                                  float maximum) override
    {
        // std::to_string prints floats with six decimals, so a typical entry reads "depth set 1
        // 0.000000 1.000000".
        log.push_back(std::string("depth ") + (state != nullptr ? "set " : "null ") + std::to_string(reference) + " " +
                      std::to_string(minimum) + " " + std::to_string(maximum));
    }
    void SetShaderStageResourceImpl(Vodir3D::ShaderType, unsigned slot, Vodir3DResourceView* view) override
    {
        // The cache still holds the old value while the hook runs.
        log.push_back("resource " + std::to_string(slot) + (view != nullptr ? " set" : " null") +
                      (GetShaderStageResource(Vodir3D::ShaderType::Pixel, slot) == view ? " (cached)" : ""));
    }
    void SetSpecConstantImpl(const std::string& name, Vodir3D::SpecConstantType type, const void*) override
    {
        // " (had)" marks a constant that the base already holds under this name and type when the
        // hook runs.
        log.push_back("spec " + name + (GetSpecConstant(name, type) != nullptr ? " (had)" : ""));
    }
};
} // namespace Vodir3DTestDevice
