#pragma once

// The sun's shadow map: its render target in a format the device supports, the per-frame scan of what the
// camera sees into a point cloud, the fitted trapezoid light projection and 18-plane culling frustum, and the
// shadow pass drawn into the map on the render thread.

#include "reFrustum.h"
#include "reRenderDevice.h"
#include "reShadowFrustum.h"

#include "crStatsSender.h"
#include "crSync.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstddef>
#include <cstdint>

namespace QV
{

class IRenderObj;
class ShaderEnv;
class TSceneDescr;

extern YOK::CCriticalSection s_csShadowmap;

class Shadowmap : public YOK::StatsSender
{
  public:
    // The terrain's own drawing into the map, with the face culling of the terrain's bias set.
    using TerrainRenderer = void (*)(void* context, D3DCULL faces);
    // The ground height (metres) under a world position; null or unset means 0.
    using GroundHeight = float (*)(float x, float y);

    explicit Shadowmap(RenderDevice* device);
    ~Shadowmap() override;

    void Realloc(bool initial);
    void InitShaders() {}
    void SetupLightViewAndRange(const Camera& camera, ShaderEnv* env);
    void UpdateShaderEnvMatrices(ShaderEnv* env);
    void UpdateShaderEnvShadowmap(ShaderEnv* env);

    void BeginSceneScan(TSceneDescr& descr);
    void ScanObject(IRenderObj* obj);
    void EndSceneScan();
    void GetShadowFrustum(Frustum& out) const { out = m_shadowFrustum; }
    bool GetTerrainShapeFromCages(TSceneDescr* descr, ShadowPoints<D3DXVECTOR3>& points);

    void Render(TSceneDescr& shadowPass);

    void OnGetStatistics(float seconds, int frames, int, char* text, unsigned long size) override;
    // The characters written, or size when the text was cut; 0 when shadows are off.
    int FormatStatistics(int frames, char* text, size_t size);

    static void SetTerrainRenderer(TerrainRenderer renderer, void* context);
    static void SetGroundHeight(GroundHeight height);
    // The bias sets the terrain's face culling comes from (set 1); D3DCULL_CW without one.
    static void SetTerrainFaces(D3DCULL faces);
    static D3DCULL GetLastLightCulling();

    uint32_t GetKind() const { return m_kind; }
    int GetRenderTargetId() const { return m_rtId; }
    const RenderDevice::RTCreateInfo& GetTargetInfo() const { return m_info; }
    const D3DXMATRIX& GetLightView() const { return m_lightView; }
    const D3DXMATRIX& GetLightProjection() const { return m_lightProj; }
    const ShadowPoints<D3DXVECTOR3>& GetWorldPoints() const { return m_worldPoints; }
    uint32_t GetVisiblePoints() const { return m_visiblePoints; }
    // The lines of the last format selection.
    const char* GetInitReport() const { return m_report; }

    // Whether the device can make textures of the format with the usage (render target or depth-stencil):
    // the main Direct3D interface's answer, or the check given (null restores it).
    using FormatCheck = bool (*)(DWORD usage, D3DFORMAT format);
    static void SetFormatCheck(FormatCheck check);
    static bool IsFormatSupported(DWORD usage, D3DFORMAT format);

  private:
    void Log(const char* format, ...);
    void ChooseFormats();
    IDirect3DTexture9* GetShaderTexture() const;

    bool m_depthFlag = false;
    uint32_t m_kind = 0;
    uint32_t m_resetCount = 0;
    TSceneDescr* m_pScan = nullptr;
    RenderDevice* m_pDevice;
    int m_rtId = -1;
    int m_rtId2 = -1;
    D3DXVECTOR3 m_quad[4];
    ShadowPoints<D3DXVECTOR3> m_worldPoints;
    ShadowPoints<D3DXVECTOR2> m_lightPoints;
    uint32_t m_switchCounter = 0;
    uint32_t m_visiblePoints = 0;
    RenderDevice::RTCreateInfo m_info;
    TCage m_cameraCage;
    D3DXMATRIX m_lightView;
    D3DXMATRIX m_lightProj;
    Frustum m_shadowFrustum;
    D3DXVECTOR3 m_viewDir{0.0f, 0.0f, 1.0f};
    float m_halfFov = 0.0f;
    float m_sizeCutOff = 0.0f;
    float m_simpleLimit = 0.0f;
    char m_report[512] = {};
    size_t m_reportLen = 0;
};

} // namespace QV
