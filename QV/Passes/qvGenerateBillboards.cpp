/*
 * Renders the static state of every billboard class into one device render target, eight views per
 * class, and saves that target as image files. Engine::RequestBillboards raises an atomic flag.
 * Engine::GenerateBillboards consumes the flag once, under the script and game-state lock, then
 * zeroes the scene threshold, sorts the class names and runs an AtlasBillboardGenerator over them
 * twice: first a colour pass that also fills and saves an index ini, then a normal pass. The
 * generator must be driven in order: InitGenerator, then the ProcessClass calls with DrawClass
 * drawing one class's mesh into its cells, then CloseGenerator. Init binds the target, fixes
 * projection and lighting and opens a scene that only Close ends; Close restores the previous
 * target and viewport and frees the queue, stream and shader.
 */
#include "qvGenerateBillboards.h"

#include "qvEntity.h"
#include "qvMesh.h"
#include "reEngine.h"
#include "reLogCategories.h"
#include "reMaterial.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reRenderObj.h"
#include "reRenderQueue.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reShellLink.h"
#include "reTextureManager.h"

#include "FileSystems/fsFacade.h"
#include "luaBase.h"
#include "zekClassManager.h"
#include "zekEntity.h"

#include <d3dx9effect.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace QV
{

namespace
{

// A render object reporting this class ID gets the effect's Granny flag set to 1 in DrawClass;
// every other object gets 0.
constexpr int kGrannyRenderObjClassID = 23089;
// One while a request is pending, zero otherwise. The compare-exchange in GenerateBillboards lets
// exactly one call consume each request, and requests made before it runs collapse into one.
std::atomic<uint8_t> s_request{0};

// Looks the parameter up by name on each call and does nothing when the shader, its effect or the
// parameter is missing, so an effect without one of the flags still draws.
void SetEffectFloat(Shader* shader, const char* name, float value)
{
    ID3DXEffect* e = shader != nullptr ? shader->GetEffect() : nullptr;
    if (e == nullptr)
        return;
    if (D3DXHANDLE h = e->GetParameterByName(nullptr, name))
        e->SetFloat(h, value);
}

} // namespace

AtlasBillboardGenerator::~AtlasBillboardGenerator()
{
    // Closing is guarded by m_open, so a generator its owner already closed is not closed twice.
    CloseGenerator();
}

// Row-vector transform that moves the box centre to the origin, turns by view times 45 degrees
// about z, and scales x and y by w and z by scaleZ. With w = 100 / h, a mesh point h / 100 units
// from the centre lands at 1, the cell's edge: for h = 250, w = 0.4 and an offset of 2.5 maps to
// 1.0.
D3DXMATRIX AtlasBillboardGenerator::ViewMatrix(int view, float w, float scaleZ, float cx, float cy, float cz)
{
    // 0.7854 is a quarter of pi, so views 0 to 7 cover the full turn in 45-degree steps; view 2
    // gives c = 0 and s = 1.
    const float a = float(view) * 0.7854f;
    const float c = std::cos(a), s = std::sin(a);
    // The translation row is the centre put through the same rotation and scale, then negated,
    // which is what sends the centre to (0, 0, 0).
    return D3DXMATRIX(w * c, w * s, 0, 0, -w * s, w * c, 0, 0, 0, 0, scaleZ, 0, -w * (cx * c - cy * s),
                      -w * (cy * c + cx * s), -cz * scaleZ, 1);
}

bool AtlasBillboardGenerator::InitGenerator()
{
    // Without a shader cache m_shader stays empty; the effect flags are then skipped and render
    // ops get a null shader.
    if (IShaderCache* cache = GetEngineShaderCache())
        m_shader = cache->GetShader(YOK::StrID("shaders/QV/genbb.fx"));
    if (g_pTextureManager != nullptr)
        g_pTextureManager->SetDtmEnable(false); // every texture at full resolution
    // Set before the failure return below, so CloseGenerator still frees the queue and stream and
    // turns the texture setting back on when the target cannot be made.
    m_open = true;
    RenderDevice::SetMaxAnisotropy(2);
    ResetCount();
    m_pStream = CreateInstStreamData();
    // Both the queue and the instance stream are deleted only in CloseGenerator.
    m_pQueue = CreateRenderQueue(g_pRenderEngine != nullptr ? g_pRenderEngine->GetDevice() : nullptr, m_pStream);
    m_pQueue->SetRenderMode(RenderModeScene);

    RenderDevice::RTCreateInfo info;
    info.SetSize(kBillboardAtlasSize);
    info.colorType = 1;
    info.depthType = 2;
    info.colorFormat = D3DFMT_A8R8G8B8;
    info.depthFormat = D3DFMT_D16;
    info.name = YOK::StrID("billboards");
    // A negative index means no target; DrawClass then returns true without drawing.
    m_target = RenderDevice::CreateRenderTarget(info);
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    if (m_target < 0 || d3d == nullptr)
        return false;
    RenderDevice::SetRenderTarget(m_target);
    RenderDevice::SetClearColor(0x007F7F7F);
    RenderDevice::Clear(3);
    // Saved so CloseGenerator can put the caller's viewport back.
    d3d->GetViewport(&m_savedViewport);
    // Every cell shares this size and depth range; DrawClass only moves X and Y.
    m_cellViewport = D3DVIEWPORT9{0, 0, DWORD(kBillboardCellSize), DWORD(kBillboardCellSize), 0.0f, 1.0f};
    // With blending off, each draw replaces the pixels beneath it rather than mixing with the
    // grey.
    RenderDevice::SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    if (ShaderEnv* env = Shader::GetShaderEnvironment())
    {
        // Screen x = -view x, screen y = view z, depth = 0.5 view y + 0.5.
        env->SetTransform(STP_Projection, D3DXMATRIX(-1, 0, 0, 0, 0, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1));
        // A fixed white sun along (0, 0, -1) and a grey sky light every class alike.
        env->SetVector(SVP_SunColor, D3DXVECTOR3(1, 1, 1));
        env->SetVector(SVP_SkyColor, D3DXVECTOR3(0.5f, 0.5f, 0.5f));
        env->SetVector(SVP_SunDirWorld, D3DXVECTOR3(0, 0, -1));
        // Identity view as a start; DrawClass sets its own view for each cell.
        env->SetTransform(STP_View, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    }
    // The scene stays open across all DrawClass calls and is ended only in CloseGenerator.
    RenderDevice::BeginScene();
    return true;
}

// Returns false when the state yields no mesh or no render object, true after drawing, and true
// without drawing when there is no target or queue. The centre and half-extents of the state box
// set each view so that the box fills the cell.
bool AtlasBillboardGenerator::DrawClass(const YOK::StrID&, ZEK::Entity& entity, int state, int slot, bool normals)
{
    YOK::Point mn, mx;
    entity.GetStateBox(state, mn, mx);
    StateRenderData* data = Entity::PrecacheState(&entity, state, true);
    IMesh* mesh = data != nullptr && data->GetNumRows() > 0 ? data->GetMesh(0) : nullptr;
    if (mesh == nullptr)
        return false;
    if (m_target < 0 || m_pQueue == nullptr)
        return true; // placed, nothing to draw into
    // Summed in 64 bits so two large coordinates cannot overflow int; a box from -100 to 300 gives
    // cx = 100.
    const int cx = int((int64_t(mn.x) + mx.x) / 2), cy = int((int64_t(mn.y) + mx.y) / 2);
    const bool heights = mn.HasZ() && mx.HasZ();
    // Centre height in the same 0.01 scale that cx and cy get in the view; a box without z takes a
    // fixed fallback height.
    const float cz = heights ? float((int64_t(mn.z) + mx.z) / 2) * 0.01f : 21474836.0f;
    // A box without width or height would scale its views to infinity: it keeps one unit.
    const int h = std::max(1, int(std::max(int64_t(mx.x) - mn.x, int64_t(mx.y) - mn.y) / 2));
    const int hz = std::max(1, heights ? int((int64_t(mx.z) - mn.z) / 2) : 1);

    IRenderObj* object = mesh->CreateRenderObj();
    if (object == nullptr)
        return false;
    YOK::RCPtr<IMesh> held(mesh);
    object->SetMesh(held);
    // Static, so the array outlives this call whether or not the object keeps the pointer.
    static float colourModifier[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    object->AddShaderVar(YOK::StrID("ColorModifier"), MtlVarVector, colourModifier, 1);
    // Only the first material of row 0 is used, both for the object and for the flags below.
    Material* material = data->Row(0).materials.empty() ? nullptr : data->Row(0).materials[0].material;
    object->SetMaterial(material);
    // Every render op uses the billboard effect in scene mode in place of its own shader.
    for (size_t i = 0; i < object->GetNumRenderOps(); ++i)
        if (IRenderOp* op = object->GetRenderOp(i))
            op->SetRopShader(RenderModeScene, m_shader.Get(), nullptr);
    object->PushRenderOps(*m_pQueue);
    // Identity world transform: the mesh stays in its own coordinates, and ViewMatrix does the
    // centring.
    object->GetFrame().SetTransform(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    object->UpdateFrame(true);
    object->UpdateWorldMatrix();

    // The tangent-space flag is set when the material's normal-map slot holds anything but
    // 0xFFFFFFFF.
    SetEffectFloat(m_shader.Get(), "TangentSpace",
                   material != nullptr && material->textures[MtlNormalMap] != 0xFFFFFFFFu ? 1.0f : 0.0f);
    SetEffectFloat(m_shader.Get(), "Granny", object->GetClassID() == kGrannyRenderObjClassID ? 1.0f : 0.0f);
    SetEffectFloat(m_shader.Get(), "GenerateNMap", normals ? 1.0f : 0.0f);
    // Bit 0 of renderFlags marks a two-sided material, drawn without culling; all others cull
    // counter-clockwise faces.
    const bool twoSided = material != nullptr && (material->renderFlags & 0x1) != 0;
    RenderDevice::SetRenderState(D3DRS_CULLMODE, twoSided ? D3DCULL_NONE : D3DCULL_CCW);
    // Called once per class, before the eight draws of the same queued ops.
    m_pQueue->OnFrameStart();

    // For h = 250 and hz = 50, this gives w = 0.4 and scaleZ = 2.
    const float w = 100.0f / float(h), scaleZ = 100.0f / float(hz);
    ShaderEnv* env = Shader::GetShaderEnvironment();
    // Each view moves the viewport to its own cell and redraws the same queue with that view's
    // matrix.
    for (int view = 0; view < kBillboardViews; ++view)
    {
        int x = 0, y = 0;
        BillboardCellOrigin(slot, view, x, y);
        m_cellViewport.X = DWORD(x);
        m_cellViewport.Y = DWORD(y);
        RenderDevice::SetViewport(&m_cellViewport);
        if (env != nullptr)
            env->SetTransform(STP_View, ViewMatrix(view, w, scaleZ, float(cx) * 0.01f, float(cy) * 0.01f, cz));
        m_pQueue->RenderSolid();
    }
    // The queue is cleared while the object whose ops it holds still exists, and only then is the
    // object deleted.
    m_pQueue->Clear();
    delete object;
    return true;
}

void AtlasBillboardGenerator::CloseGenerator()
{
    // Returns at once when the generator was never opened or is already closed.
    if (!m_open)
        return;
    m_open = false;
    // The scene and target state are undone only when Init made a target, which is the same case
    // in which it called BeginScene.
    if (m_target >= 0)
    {
        RenderDevice::EndScene();
        RenderDevice::SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
        RenderDevice::SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        // Uses the gameplay target when set, else the main one; a negative index is clamped to 0
        // below.
        const int gameplay = m_gameplayTarget >= 0 ? m_gameplayTarget : RenderDevice::GetMainRenderTargetIndex();
        RenderDevice::SetRenderTarget(std::max(0, gameplay));
        RenderDevice::SetViewport(&m_savedViewport);
        RenderDevice::ReleaseRenderTarget(m_target);
        m_target = -1;
    }
    delete m_pQueue;
    m_pQueue = nullptr;
    delete m_pStream;
    m_pStream = nullptr;
    m_shader = YOK::RCPtr<Shader>();
    // Undoes InitGenerator's full-resolution setting.
    if (g_pTextureManager != nullptr)
        g_pTextureManager->SetDtmEnable(true);
}

// The engine's request and the generation itself.

void Engine::RequestBillboards()
{
    // Any number of requests made before GenerateBillboards runs all end up as this one value.
    s_request.store(1);
}

bool Engine::AreBillboardsRequested()
{
    return s_request.load() == 1;
}

void Engine::GenerateBillboards()
{
    // Swaps 1 for 0: only the caller that sees the pending request goes on, and with none pending
    // it returns at once.
    uint8_t requested = 1;
    if (!s_request.compare_exchange_strong(requested, 0))
        return;
    // Held for the whole generation, from class enumeration through both passes.
    YOK::CCriticalSectionGuard lock(ZEK::s_LuaAndGameStateCS);
    // The scene threshold is forced to zero for generation and put back at the end; Raise is
    // called only when the value actually changes.
    const float savedThreshold = RenderConfig::SceneThreshold.m_Value;
    if (savedThreshold != 0.0f)
    {
        RenderConfig::SceneThreshold.m_Value = 0.0f;
        RenderConfig::SceneThreshold.Raise();
    }
    CBillboardEnum classes;
    ZEK::ClassManager::EnumAllClasses(&classes);
    // Both passes walk this one sorted list, with ResetCount between them, so they visit the
    // classes in the same order.
    SortBillboardClasses(classes.names);
    if (!YOK::FS::Exists("Write/textures"))
        YOK::FS::CreatePath("Write/textures");

    // CloseGenerator below runs even when InitGenerator fails, so the queue and stream are
    // released either way.
    AtlasBillboardGenerator generator;
    generator.SetGameplayTarget(GetGameplayTarget());
    // Without the atlas target nothing is drawn, so no index is written for it either.
    if (generator.InitGenerator())
    {
        // The index is filled only during the colour pass and is saved before SetIndex(nullptr),
        // so the normal pass writes none.
        YOK::RCPtr<YOK::IIni> index = YOK::CreateHashIni();
        generator.SetIndex(index.Get());
        for (const std::string& name : classes.names)
            generator.ProcessClass(YOK::StrID(name.c_str()), false);
        // The grey clear lands even where nothing was drawn.
        GetShellLink().FlushDeferredClears(RenderDevice::GetInterface(), 0);
        RenderDevice::ResolveRenderTarget(generator.GetRenderTarget(), RenderDevice::TRTBufferMask(3));
        RenderDevice::SaveRenderTargetImageToFile(generator.GetRenderTarget(), "textures/billboards.tga");
        if (index)
            index->Save("Write/textures/billboards.ini");
        generator.SetIndex(nullptr);
        index = YOK::RCPtr<YOK::IIni>();
        generator.ResetCount();
        for (const std::string& name : classes.names)
            generator.ProcessClass(YOK::StrID(name.c_str()), true);
        GetShellLink().FlushDeferredClears(RenderDevice::GetInterface(), 0);
        RenderDevice::ResolveRenderTarget(generator.GetRenderTarget(), RenderDevice::TRTBufferMask(3));
        RenderDevice::SaveRenderTargetImageToFile(generator.GetRenderTarget(), "textures/billboards.norm.tga");
    }
    generator.CloseGenerator();
    // Restores the threshold only if it differs from the saved value, matching the guard above.
    if (RenderConfig::SceneThreshold.m_Value != savedThreshold)
    {
        RenderConfig::SceneThreshold.m_Value = savedThreshold;
        RenderConfig::SceneThreshold.Raise();
    }
}

} // namespace QV
