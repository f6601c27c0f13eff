#pragma once

#include <d3d11.h>

#include "COM/CBrixIUnknown.h"

#include <algorithm>
#include <cstdint>

// One object binding the threaded context answers without its worker. The slot holds an internal reference,
// so an object the application releases while it is still bound is never handed out after its destruction.
template <typename Interface> class TvnD3D11MirrorSlot
{
  public:
    TvnD3D11MirrorSlot() = default;
    TvnD3D11MirrorSlot(const TvnD3D11MirrorSlot&) = delete;
    TvnD3D11MirrorSlot& operator=(const TvnD3D11MirrorSlot&) = delete;
    ~TvnD3D11MirrorSlot() { Set(nullptr); }

    Interface* Get() const { return mObject; }
    void Set(Interface* object)
    {
        if (object == mObject)
            return;
        if (CBrixIUnknown* counts = CountsOf(object))
            counts->InternalAddRef();
        CBrixIUnknown* old = CountsOf(mObject);
        mObject = object;
        if (old != nullptr)
            old->InternalRelease();
    }
    // The object with an external reference for a caller; null stays null.
    template <typename Out = Interface> Out* Hand() const
    {
        if (mObject != nullptr)
            mObject->AddRef();
        return static_cast<Out*>(mObject);
    }

  private:
    static CBrixIUnknown* CountsOf(Interface* object)
    {
        return object != nullptr ? dynamic_cast<CBrixIUnknown*>(object) : nullptr;
    }

    Interface* mObject = nullptr;
};

// The bindings the threaded context's getters answer from, as recorded (the worker may not have run them yet).
// Touched by the recording thread only.
struct TvnD3D11ThreadedStateMirror
{
    static constexpr unsigned kViewports = 16;
    static constexpr unsigned kMaxRenderTargets = 8;
    static constexpr unsigned kStages = 6;

    explicit TvnD3D11ThreadedStateMirror(unsigned renderTargetSlots)
        : renderTargetSlots(std::min(renderTargetSlots, kMaxRenderTargets))
    {
        Reset();
    }

    // The defaults of construction and ClearState; the slot count stays.
    void Reset()
    {
        inputLayout.Set(nullptr);
        topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
        rasterizerState.Set(nullptr);
        viewportCount = 0;
        std::fill(std::begin(viewports), std::end(viewports), D3D11_VIEWPORT{});
        blendState.Set(nullptr);
        std::fill(std::begin(blendFactor), std::end(blendFactor), 1.0f);
        sampleMask = 0xFFFFFFFF;
        depthStencilState.Set(nullptr);
        stencilRef = 0;
        ClearRenderTargets();
        depthStencilView.Set(nullptr);
        for (auto& shader : shaders)
            shader.Set(nullptr);
    }
    void ClearRenderTargets()
    {
        for (auto& target : renderTargets)
            target.Set(nullptr);
    }

    TvnD3D11MirrorSlot<ID3D11InputLayout> inputLayout;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    TvnD3D11MirrorSlot<ID3D11RasterizerState> rasterizerState;
    uint32_t viewportCount = 0;
    D3D11_VIEWPORT viewports[kViewports] = {};
    TvnD3D11MirrorSlot<ID3D11BlendState> blendState;
    float blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t sampleMask = 0xFFFFFFFF;
    TvnD3D11MirrorSlot<ID3D11DepthStencilState> depthStencilState;
    uint32_t stencilRef = 0;
    TvnD3D11MirrorSlot<ID3D11RenderTargetView> renderTargets[kMaxRenderTargets];
    TvnD3D11MirrorSlot<ID3D11DepthStencilView> depthStencilView;
    // The 3D device's colour targets, at most 8; fixed at construction.
    uint32_t renderTargetSlots;
    // Vertex, hull, domain, geometry, pixel, compute.
    TvnD3D11MirrorSlot<ID3D11DeviceChild> shaders[kStages];
    // Kept by ClearState, as the immediate context keeps it.
    TvnD3D11MirrorSlot<ID3D11Predicate> predicate;
    BOOL predicateValue = FALSE;
};
