#pragma once

// Scene and frame descriptors: everything one built frame needs, one scene descriptor per pass, and the
// instance stream that carries instanced draws' data from gathering to drawing.

#include <d3dx9math.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvForward.h"
#include "reCamera.h"
#include "reDeviceLostRestorer.h"
#include "reFrustum.h"
#include "reRenderObj.h"
#include "reVertexBuffer.h"

namespace QV
{

class IRenderQueue;
class ShaderEnv;

// Bytes of instance data one frame may carry.
constexpr size_t kInstStreamBytes = 786432;

class IInstStreamData
{
  public:
    virtual void ClearDevResources() = 0;
    virtual bool RestoreDevResources(unsigned pass) = 0;
    virtual ~IInstStreamData() = default;
    virtual void OnFrameStart() = 0;
    virtual void Activate(int stride) = 0;
    virtual void* GetBufferOnGather() = 0;
    virtual bool IsFullOnGather() = 0;
    virtual void SetFullOnGather(bool full) = 0;
    virtual bool CheckSizeOnGather(size_t n) = 0;
    virtual bool CheckSizeOnRender(size_t n) = 0;
    virtual void AdvanceOnGather(size_t n) = 0;
    virtual void AdvanceOnRender(size_t n) = 0;
    virtual void ResetOnGather() = 0;
    virtual void ResetOnRender() = 0;

    // The CPU buffer every stream gathers into.
    static void Init();
    static void Done();
};

class InstStreamData : public DeviceLostRestorer, public IInstStreamData
{
  public:
    InstStreamData();
    ~InstStreamData() override;

    void ClearDevResources() override;
    bool RestoreDevResources(unsigned pass) override;
    void OnFrameStart() override;
    void Activate(int stride) override;
    void* GetBufferOnGather() override;
    bool IsFullOnGather() override { return m_bFull; }
    void SetFullOnGather(bool full) override { m_bFull = full; }
    bool CheckSizeOnGather(size_t n) override;
    bool CheckSizeOnRender(size_t n) override;
    void AdvanceOnGather(size_t n) override;
    void AdvanceOnRender(size_t n) override { m_RenderOffset += n; }
    void ResetOnGather() override
    {
        m_bFull = false;
        m_GatherOffset = 0;
    }
    void ResetOnRender() override { m_RenderOffset = 0; }

    size_t GetGatherOffset() const { return m_GatherOffset; }
    size_t GetRenderOffset() const { return m_RenderOffset; }
    size_t GetUploaded() const { return m_Uploaded; }
    size_t GetCapacity() const { return m_Capacity; }
    VertexBuffer& GetVertexBuffer() { return m_VB; }

    static uint8_t* s_pInstDataBuffer;
    static size_t s_dwMaxBytes;

  private:
    bool m_bFull = false;
    size_t m_GatherOffset = 0;
    size_t m_Capacity = 0;
    size_t m_RenderOffset = 0;
    size_t m_Uploaded = 0;
    int m_Method = 0;
    VertexBuffer m_VB{"instance stream"};
};

// Registered for restore pass 2 and restored at once.
IInstStreamData* CreateInstStreamData();

// One visible terrain patch of a pass.
struct VisPatch
{
    int cellX = 0;
    int cellY = 0;
    int size = 0;
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    float distanceSq = 0.0f;
    uint32_t planeMask = 0;
    uint32_t flag = 0;
};

class TSceneDescr
{
  public:
    TSceneDescr();
    ~TSceneDescr();
    TSceneDescr(const TSceneDescr&) = delete;
    TSceneDescr& operator=(const TSceneDescr&) = delete;

    void Clear();

    Camera camera;
    Frustum viewFrustum;
    Frustum cullFrustum;
    D3DXVECTOR3 viewPos{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 eyePos{0.0f, 0.0f, 0.0f};
    uint32_t renderMode = RenderModeScene;
    uint32_t passMask = 1;
    ShaderEnv* shaderEnv = nullptr;
    std::vector<VisPatch> visPatches;
    D3DXPLANE clipPlane{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t frameNum = 0;
    IRenderQueue* queue = nullptr;
    IRenderQueue* zpassQueue = nullptr;
    bool isReflection = false;
    bool isShadow = false;
    bool active = true;
    bool visibilityDone = false;
    bool building = false;
    bool built = false;
    bool rendering = false;
    bool rendered = false;
    bool waterInView = false;
    bool reflectionOn = false;
};

class TFrameDescr
{
  public:
    TFrameDescr() = default;
    ~TFrameDescr() { Free(); }
    TFrameDescr(const TFrameDescr&) = delete;
    TFrameDescr& operator=(const TFrameDescr&) = delete;

    void Init(RenderDevice* device);
    void Clear();
    void OnFrameStart();
    void Free();

    TSceneDescr* scene = nullptr;
    TSceneDescr* reflection = nullptr;
    TSceneDescr* shadow = nullptr;
    IInstStreamData* stream = nullptr;
    // The device's clear colour when this frame is drawn, set as it is built.
    D3DCOLOR clearColor = 0;
    // The game's camera was placed when this frame was built.
    bool cameraReady = false;
};

} // namespace QV
