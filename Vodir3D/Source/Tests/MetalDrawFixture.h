/*
 * Extends the Metal test fixture with helpers that build compiled shaders, render states, targets
 * and views, bind them on the device, and flush the queue to read back the recorded command log.
 * Each object a helper creates is owned by one of the four vectors at the bottom. Helpers return
 * raw pointers into those vectors, and the pointers stay valid until TearDown. TearDown clears the
 * vectors in a fixed order and then lets the base fixture finish. Tests must create the device,
 * usually with DrawConfig, before calling any helper, because every helper works through `device`
 * or Metal().
 */
#pragma once

// A Metal device ready to draw for the device's pass, draw, presentation and query tests: shaders compiled at
// once, a shader pair, default states and render targets.
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalTexture.h"
#include "MetalTestDevice.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace MetalDrawFixture
{
class Fixture : public MetalTestDevice::Fixture
{
  protected:
    static Vodir3DConfig DrawConfig()
    {
        // Starts from the base configuration, makes shader and pipeline creation synchronous and
        // enables the capture manager. Synchronous creation means a draw right after MakeShader
        // finds the shader already compiled.
        Vodir3DConfig config = Config();
        config.SetOption<K3DConfig::Mtl::AsyncShaderCreation>(false);
        config.SetOption<K3DConfig::Mtl::AsyncPipelineStateCreation>(false);
        config.SetOption<K3DConfig::Mtl::EnableCaptureManager>(true);
        return config;
    }

    void TearDown() override
    {
        // Views before their textures, everything before the device.
        views.clear();
        textures.clear();
        states.clear();
        shaders.clear();
        // The base TearDown runs last, after every object made from the device is gone.
        MetalTestDevice::Fixture::TearDown();
    }

    CMetalShader* MakeShader(Vodir3D::ShaderType stage, const std::string& source, const std::string& entry,
                             const std::function<void(CMetalReflection&)>& setup = {})
    {
        // The reflection must carry the stage and entry point before the device creates the
        // shader. `setup` can add more at the same point, such as a thread-group size or buffer
        // locations.
        auto reflection = std::make_unique<CMetalReflection>(stage);
        reflection->SetEntryPoint(entry.c_str());
        if (setup)
            setup(*reflection);
        std::unique_ptr<Vodir3DShader> shader = device->CreateShader(std::move(reflection));
        // The source is attached before compiling. With the draw configuration, compilation is
        // synchronous.
        shader->AttachSource(std::string(source));
        shader->Compile();
        shaders.push_back(std::move(shader));
        // The pointer stays valid until TearDown clears `shaders`.
        return static_cast<CMetalShader*>(shaders.back().get());
    }

    // A vertex and a fragment shader, set on the device with default states.
    void SetBasicPipeline(const std::function<void(CMetalReflection&)>& vertexSetup = {})
    {
        Vodir3DShader* set[Vodir3D::kRenderStageCount] = {};
        // Only the vertex shader receives `vertexSetup`.
        set[unsigned(Vodir3D::ShaderType::Vertex)] =
            MakeShader(Vodir3D::ShaderType::Vertex, "vertex float4 vs_main() {}", "vs_main", vertexSetup);
        set[unsigned(Vodir3D::ShaderType::Pixel)] =
            MakeShader(Vodir3D::ShaderType::Pixel, "fragment float4 ps_main() {}", "ps_main");
        // The returned value, which says whether the set can draw, is ignored here.
        device->SetRenderPipelineShaders(set);
        Vodir3DRasterizerDesc rasterizer;
        rasterizer.fillMode = Vodir3D::FillMode::Solid;
        states.push_back(device->CreateRasterizerState(rasterizer));
        device->SetRasterizerState(static_cast<Vodir3DRasterizerState*>(states.back().get()));
        states.push_back(device->CreateDepthStencilState(Vodir3DDepthStencilDesc()));
        device->SetDepthStencilState(static_cast<Vodir3DDepthStencilState*>(states.back().get()), 0, 0.0f, 1.0f);
        device->SetPrimitiveType(Vodir3D::Primitive::TriangleList, 0);
    }

    static Vodir3DTextureDesc TargetDesc(uint32_t width, uint32_t height,
                                         Vodir3D::Format format = Vodir3D::Format::R8G8B8A8_UNORM)
    {
        Vodir3DTextureDesc desc;
        desc.type = Vodir3D::ResourceType::Texture2D;
        // The texture can serve both as a render target and as a shader input. It is
        // single-sampled with one mip and one layer.
        desc.binding = Vodir3D::kBindRenderTarget | Vodir3D::kBindShaderResource;
        desc.usage = 0;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.sampleCount = 1;
        desc.mipCount = 1;
        desc.arraySize = 1;
        desc.SetFormat(format);
        return desc;
    }

    static Vodir3DResourceViewDesc TargetViewDesc(Vodir3D::Format format)
    {
        Vodir3DResourceViewDesc desc;
        desc.count = 1;
        desc.mipCount = 1;
        desc.binding = Vodir3D::kBindRenderTarget;
        desc.type = Vodir3D::ResourceType::Texture2D;
        desc.SetFormat(format);
        return desc;
    }

    CMetalTexture* MakeTexture(const Vodir3DTextureDesc& desc)
    {
        // The texture gets no initial data and the label "target".
        textures.push_back(Metal().CreateTexture(desc, {}, false, "target"));
        return static_cast<CMetalTexture*>(textures.back().get());
    }

    CMetalResourceView* MakeView(Vodir3DTexture& texture, Vodir3D::Format format)
    {
        views.push_back(texture.CreateResourceView(TargetViewDesc(format)));
        return static_cast<CMetalResourceView*>(views.back().get());
    }

    // A colour target bound alone; returns its view.
    CMetalResourceView* BindTarget(uint32_t width, uint32_t height)
    {
        CMetalTexture* texture = MakeTexture(TargetDesc(width, height));
        CMetalResourceView* view = MakeView(*texture, Vodir3D::Format::R8G8B8A8_UNORM);
        Bind(view);
        return view;
    }

    void Bind(Vodir3DResourceView* view, Vodir3DResourceView* depth = nullptr)
    {
        // Only slot 0 is filled. The other colour slots are null, so they are unbound.
        Vodir3DResourceView* targets[Vodir3D::kColorAttachmentCount] = {view};
        device->SetRenderPipelineRenderTargets(targets, depth);
    }

    // Commits and waits, then returns the log of what ran.
    std::vector<MTLCommandRecord> Run()
    {
        // A failed flush is reported, but the log is still returned.
        EXPECT_TRUE(Queue().Flush(true, false, false));
        return TakeLog();
    }

    // Returns pointers into `log`, so the vector must outlive them.
    static std::vector<const MTLCommandRecord*> OfKind(const std::vector<MTLCommandRecord>& log, MTLCommandKind kind)
    {
        std::vector<const MTLCommandRecord*> found;
        for (const MTLCommandRecord& record : log)
            if (record.kind == kind)
                found.push_back(&record);
        return found;
    }

    // Shaders made by MakeShader, in creation order.
    std::vector<std::unique_ptr<Vodir3DShader>> shaders;
    // Rasterizer and depth-stencil states from SetBasicPipeline, kept as their common resource
    // type.
    std::vector<std::unique_ptr<Vodir3DResource>> states;
    std::vector<std::unique_ptr<Vodir3DTexture>> textures;
    std::vector<std::unique_ptr<Vodir3DResourceView>> views;
};
} // namespace MetalDrawFixture
