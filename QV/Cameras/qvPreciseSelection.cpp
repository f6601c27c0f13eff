#include "qvPreciseSelection.h"

#include "crSync.h"
#include "crTerminal.h"
#include "luaBase.h"
#include "qvCameraInternal.h"
#include "qvCameraScript.h"
#include "reBounds.h"
#include "reCamera.h"
#include "reComRelease.h"
#include "reDeviceLostRestorer.h"
#include "reEngine.h"
#include "reFrame.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "zekGameObject.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace QV::PreciseSelection
{

namespace
{
bool s_newTouch = false; // guarded by s_pickLock
bool s_rayComputed = false;
std::atomic<bool> s_pickArmed{false};
std::atomic<bool> s_renderedWithNewRay{false};
uint32_t s_slotCount = 0;
ZEK::GameObject* s_pickSlots[kMaxSlots] = {};
D3DXVECTOR3 s_origin(0, 0, 0);
D3DXVECTOR3 s_direction(0, 0, 1);
float s_u = 0.0f, s_v = 0.0f;
std::atomic<uint32_t> s_picked{kNoSlot};
// The object the last pick named, taken from the slot table when the pick finished (guarded by s_pickLock).
ZEK::GameObject* s_pickedObject = nullptr;
// This build keeps the slot table of the build that armed the pick (the frame to read may be drawn meanwhile).
bool s_tableKept = false;
std::atomic<int> s_filter{0};
std::mutex s_pickLock;
std::condition_variable s_picked_cv;
std::atomic<int> s_waitLimitMs{2000};

bool s_testRay = false;
float s_testU = 0.0f, s_testV = 0.0f;
D3DXVECTOR3 s_testOrigin, s_testDirection;

IDirect3DSurface9* s_pickTarget = nullptr;
IDirect3DSurface9* s_readBack = nullptr;
IDirect3DVertexDeclaration9* s_pickDecl = nullptr;
YOK::RCPtr<Shader> s_pickShader;

bool Enabled()
{
    return int(RenderConfig::EnablePreciseSelection) != 0;
}

void CreatePickTarget()
{
    if (IDirect3DDevice9* d3d = RenderDevice::GetInterface(); d3d != nullptr && s_pickTarget == nullptr)
        d3d->CreateRenderTarget(1, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &s_pickTarget, nullptr);
}

// The pick target lives in the default pool: released before a device reset and made again after it.
struct PickTargetRestorer final : DeviceLostRestorer
{
    PickTargetRestorer() : DeviceLostRestorer(RestorePass1) {}
    void ClearDevResources() override { ReleaseAndNull(s_pickTarget); }
    bool RestoreDevResources(unsigned) override
    {
        CreatePickTarget();
        return true;
    }
};
PickTargetRestorer* s_restorer = nullptr;

// The holds the calling thread has on a critical section: all given up, to be taken back after a wait.
// Other threads' holds are never touched.
static_assert(std::is_standard_layout_v<YOK::CCriticalSection> &&
              sizeof(YOK::CCriticalSection) == sizeof(CRITICAL_SECTION));
int ReleaseOwnHolds(const YOK::CCriticalSection& cs)
{
    if (!cs.TryEnter())
        return 0; // another thread owns it, so this one holds nothing
    const int held = int(reinterpret_cast<const CRITICAL_SECTION*>(&cs)->RecursionCount) - 1;
    for (int i = 0; i <= held; ++i)
        cs.Leave();
    return held;
}
void RetakeHolds(const YOK::CCriticalSection& cs, int holds)
{
    for (int i = 0; i < holds; ++i)
        cs.Enter();
}

// The touch ray of this build; arms the pick, or marks the armed frame as drawn. Slots are handed out only
// in the build that arms the pick: later builds keep its table, so the render thread and the script thread
// read the table of the frame they pick from while the builder goes on.
void CalcSelectionRay()
{
    {
        std::lock_guard lock(s_pickLock);
        s_tableKept = false;
        if (!s_newTouch)
            return;
        if (s_pickArmed)
        {
            s_renderedWithNewRay = true;
            s_tableKept = true;
            return;
        }
        s_pickArmed = true;
    }
    if (s_testRay)
    {
        s_u = s_testU;
        s_v = s_testV;
        s_origin = s_testOrigin;
        s_direction = UnitOrSame(s_testDirection);
        return;
    }
    const YOK::Point mouse = YOK::Terminal::GetMousePos();
    YOK::Terminal::NormalizeWindowPoint(mouse.x, mouse.y, s_u, s_v);
    // The ray is cast as the frame is seen: through the orthographic camera the frames are built with in
    // architect mode (the game's camera stays a perspective one).
    const Frame* frame = CurrentCameraFrame();
    Camera camera;
    if (frame == nullptr || !LastFrameCamera(camera))
        return;
    const D3DXVECTOR3& right = frame->GetAxisX();
    const D3DXVECTOR3& up = frame->GetAxisY();
    const D3DXVECTOR3& forward = frame->GetAxisZ();
    if (camera.m_bOrthographic)
    {
        s_origin = frame->GetPos() + right * (camera.m_fOrthoWidth / 2 * s_u) - up * (camera.m_fOrthoHeight / 2 * s_v);
        s_direction = UnitOrSame(forward);
    }
    else
    {
        s_origin = frame->GetPos();
        s_direction = UnitOrSame(forward + right * (std::tan(camera.m_fHorizontalFOV / 2) * s_u) -
                                 up * (std::tan(camera.m_fVerticalFOV / 2) * s_v));
    }
}

// The object of a picked value: null for no slot or an unknown one.
ZEK::GameObject* SlotObject(uint32_t value)
{
    if (value <= 1 || value / 2 - 1 >= s_slotCount)
        return nullptr;
    return s_pickSlots[value / 2 - 1];
}

// The touch's pick is over (with a result or none): the flags clear and the waiting script thread wakes.
void FinishPick(uint32_t value)
{
    s_picked = value;
    {
        std::lock_guard lock(s_pickLock);
        s_pickedObject = SlotObject(value);
        s_pickArmed = false;
        s_renderedWithNewRay = false;
        s_newTouch = false;
    }
    s_picked_cv.notify_all();
}
} // namespace

void Init()
{
    if (IShaderCache* cache = GetEngineShaderCache())
        s_pickShader = cache->GetShader(YOK::StrID("shaders/QV/preciseselection.fx"), TShaderDef(), true);
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    if (d3d == nullptr)
        return;
    CreatePickTarget();
    if (s_readBack == nullptr)
        d3d->CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s_readBack, nullptr);
    if (s_pickDecl == nullptr)
    {
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        d3d->CreateVertexDeclaration(elements, &s_pickDecl);
    }
    if (s_restorer == nullptr)
        s_restorer = new PickTargetRestorer();
}

void Close()
{
    delete s_restorer;
    s_restorer = nullptr;
    ReleaseAndNull(s_pickTarget);
    ReleaseAndNull(s_readBack);
    ReleaseAndNull(s_pickDecl);
    s_pickShader = nullptr;
}

void SetHasBeenNewTouchEvent()
{
    if (!Enabled())
        return;
    std::lock_guard lock(s_pickLock);
    s_newTouch = true;
}

void AllocObjectStencil(ZEK::GameObject* object, const BSphere* sphere, char* stencilByte)
{
    if (!Enabled() || stencilByte == nullptr)
        return;
    auto* stencil = reinterpret_cast<uint8_t*>(stencilByte);
    if (!s_rayComputed)
    {
        CalcSelectionRay();
        if (!s_tableKept)
            s_slotCount = 0;
        s_rayComputed = true;
    }
    if (!s_pickArmed)
    {
        *stencil = kNoSlot;
        return;
    }
    const int held = int(*stencil);
    if (held != kNoSlot && held / 2 - 1 >= 0 && uint32_t(held / 2 - 1) < s_slotCount &&
        s_pickSlots[held / 2 - 1] == object)
        return;
    if (s_tableKept)
    {
        *stencil = kNoSlot; // not in the frame that is picked from
        return;
    }
    if (s_slotCount == kMaxSlots)
    {
        *stencil = kTableFull;
        return;
    }
    if (sphere == nullptr)
    {
        *stencil = kNoSlot;
        return;
    }
    const D3DXVECTOR3 oc = sphere->center - s_origin;
    const float t = s_direction.x * oc.x + s_direction.y * oc.y + s_direction.z * oc.z;
    const D3DXVECTOR3 p = s_origin + s_direction * t - sphere->center;
    if (t < -sphere->radius || p.x * p.x + p.y * p.y + p.z * p.z > sphere->radius * sphere->radius)
    {
        *stencil = kNoSlot;
        return;
    }
    s_pickSlots[s_slotCount] = object;
    *stencil = uint8_t(2 * s_slotCount + 2);
    ++s_slotCount;
}

void EndAllocation()
{
    if (!s_rayComputed)
    {
        // A touch still advances through its states when no candidate was pushed.
        CalcSelectionRay();
        if (!s_tableKept)
            s_slotCount = 0;
    }
    s_rayComputed = false;
}

bool IsPickPending()
{
    return s_pickArmed.load();
}

void PickFramePoint()
{
    if (s_readBack == nullptr || !Enabled() || !s_renderedWithNewRay)
        return;
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    if (d3d == nullptr)
        return;
    // The stencil that holds the slots is the gameplay target's.
    RenderDevice::SetRenderTarget(g_pRenderEngine != nullptr ? g_pRenderEngine->GetGameplayTarget()
                                                             : RenderDevice::GetMainRenderTargetIndex());
    IDirect3DSurface9* target = nullptr;
    if (FAILED(d3d->GetRenderTarget(0, &target)) || target == nullptr)
        return;
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    const int w = int(desc.Width), h = int(desc.Height);
    const int x = int((s_u + 1.0f) * float(w - 1) / 2.0f);
    const int y = int((s_v + 1.0f) * float(h - 1) / 2.0f);
    if (x < 0 || y < 0 || x + 1 >= w || y + 1 >= h || !s_pickShader || s_pickDecl == nullptr ||
        s_pickTarget == nullptr)
    {
        // Outside the inner area (or nothing to draw with): no pick, and the waiting script is answered.
        target->Release();
        FinishPick(kNoSlot);
        return;
    }
    const RECT pixel = {x, y, x + 1, y + 1};
    d3d->SetScissorRect(&pixel);
    d3d->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    d3d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
    d3d->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
    d3d->SetRenderState(D3DRS_POINTSCALEENABLE, 0);
    const float pointSize = 3.0f;
    DWORD pointBits = 0;
    static_assert(sizeof pointBits == sizeof pointSize);
    std::memcpy(&pointBits, &pointSize, sizeof pointBits);
    d3d->SetRenderState(D3DRS_POINTSIZE, pointBits);
    d3d->SetVertexDeclaration(s_pickDecl);
    s_pickShader->BeginShader();
    s_pickShader->BeginPass(0);
    const float gx = 2.0f * float(x) / float(w) - 1.0f;
    const float gy = 1.0f - 2.0f * float(y) / float(h);
    auto draw = [&](float v)
    {
        const float vertices[12] = {gx - 1, gy + 1, v, 0, gx + 3, gy + 1, v, 0, gx - 1, gy - 3, v, 0};
        d3d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 16);
    };
    d3d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    draw(0.0f);
    // Each stencil bit 1..7 adds its weight to the alpha; bit 0 is never part of a slot.
    d3d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    for (int k = 1; k <= 7; ++k)
    {
        d3d->SetRenderState(D3DRS_STENCILMASK, DWORD(1u << k));
        draw(float(1u << k) / 255.0f);
    }
    s_pickShader->EndPass();
    s_pickShader->EndShader();
    d3d->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    d3d->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    uint32_t value = kNoSlot;
    if (SUCCEEDED(d3d->StretchRect(target, &pixel, s_pickTarget, nullptr, D3DTEXF_NONE)) &&
        SUCCEEDED(d3d->GetRenderTargetData(s_pickTarget, s_readBack)))
    {
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(s_readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            value = static_cast<const uint8_t*>(locked.pBits)[3];
            s_readBack->UnlockRect();
        }
    }
    target->Release();
    FinishPick(value);
}

ZEK::GameObject* GetObj()
{
    if (!Enabled())
        return nullptr;
    bool pending = false;
    {
        std::lock_guard lock(s_pickLock);
        pending = s_newTouch;
    }
    if (pending)
    {
        // The frame threads need the terminal and the script-and-game-state lock to finish the pick: give up
        // exactly the holds this thread has, wait a bounded time, then take them back.
        const int luaHolds = ReleaseOwnHolds(ZEK::s_LuaAndGameStateCS);
        const int bufferHolds = ReleaseOwnHolds(YOK::csTerminalBuffer);
        const int terminalHolds = ReleaseOwnHolds(YOK::csTerminal);
        bool answered = false;
        {
            std::unique_lock lock(s_pickLock);
            answered = s_picked_cv.wait_for(lock, std::chrono::milliseconds(s_waitLimitMs.load()),
                                            [] { return !s_newTouch; });
            if (!answered)
            {
                // No frame picked in time: this touch gets no object.
                s_newTouch = false;
                s_pickArmed = false;
                s_renderedWithNewRay = false;
                s_picked = kNoSlot;
                s_pickedObject = nullptr;
            }
        }
        RetakeHolds(YOK::csTerminal, terminalHolds);
        RetakeHolds(YOK::csTerminalBuffer, bufferHolds);
        RetakeHolds(ZEK::s_LuaAndGameStateCS, luaHolds);
        if (!answered)
            return nullptr;
    }
    // The object was taken when the pick finished: the builder may hand out new slots by now.
    ZEK::GameObject* object = nullptr;
    {
        std::lock_guard lock(s_pickLock);
        object = s_pickedObject;
    }
    if (object == nullptr || (object->GetEnumFlags() & ZEK::efMapArea) != 0)
        return nullptr;
    return object;
}

void SetFilter(int filter)
{
    s_filter = filter;
}

int GetFilter()
{
    return s_filter;
}

State GetStateForTesting()
{
    std::lock_guard lock(s_pickLock);
    return State{s_newTouch, s_rayComputed, s_pickArmed, s_renderedWithNewRay, s_slotCount, s_picked};
}

void ResetForTesting()
{
    std::lock_guard lock(s_pickLock);
    s_newTouch = false;
    s_rayComputed = false;
    s_pickArmed = false;
    s_renderedWithNewRay = false;
    s_slotCount = 0;
    s_picked = kNoSlot;
    s_pickedObject = nullptr;
    s_tableKept = false;
    s_testRay = false;
    s_waitLimitMs = 2000;
    for (ZEK::GameObject*& slot : s_pickSlots)
        slot = nullptr;
}

void SetRayForTesting(float u, float v, const float origin[3], const float direction[3])
{
    s_testRay = true;
    s_testU = u;
    s_testV = v;
    s_testOrigin = D3DXVECTOR3(origin[0], origin[1], origin[2]);
    s_testDirection = D3DXVECTOR3(direction[0], direction[1], direction[2]);
}

void SetPickedValueForTesting(uint32_t value)
{
    std::lock_guard lock(s_pickLock);
    s_picked = value;
    s_pickedObject = SlotObject(value);
}

void SetWaitLimit(int milliseconds)
{
    s_waitLimitMs = milliseconds;
}

} // namespace QV::PreciseSelection
