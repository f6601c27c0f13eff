/*
 * Plays movies for the interface layer. A wrapper opens a movie handle and allocates two sets of
 * system-memory L8 plane textures that the decoder writes into, plus one set of default-pool
 * copies. On each SetTextures call it decodes the due frame and uploads the dirty rectangle to
 * those copies, which the shader binds as tex_Y, tex_Cr and tex_Cb. Open or OpenHandle comes
 * first, then Init, and frames decode only after Init succeeds. Close only marks the wrapper, and
 * Done or DoClose does the closing, while script userdata hold a pointer to a wrapper whose
 * collection queues it in s_collected until FreeCollected finds no interface item using it.
 */
#include "qvBinkWrapper.h"

#include "qvUIL.h"
#include "qvUILEffect.h"
#include "qvUILLink.h"
#include "reRenderDevice.h"
#include "reRenderVars.h"
#include "reShader.h"

#include "LuaCTypes.h"

extern "C"
{
#include "lauxlib.h"
#include "lua.h"
}

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QV
{

// Wrappers that OpenHandle accepted and DoClose has not yet removed; ShutdownBinks drains it.
std::set<BinkWrapper*> BinkWrapper::s_Binks;
// Wrappers whose script object was collected; BinkGc and FreeCollected touch it only under
// UIL::s_csUil.
std::vector<BinkWrapper*> BinkWrapper::s_collected;

namespace
{

// Maps plane index 0..3 to the Y, cR, cB and A planes of a set, the same order the per-entry
// texture arrays use; an index outside 0..3 is out of range.
BinkPlane* PlaneOf(BinkPlaneSet& set, int i)
{
    BinkPlane* planes[4] = {&set.yPlane, &set.cRPlane, &set.cBPlane, &set.aPlane};
    return planes[i];
}

} // namespace

// Registers for device-lost handling in the RestorePass2 pass.
BinkWrapper::BinkWrapper() : DeviceLostRestorer(RestorePass2) {}

BinkWrapper::~BinkWrapper()
{
    DoClose();
}

void BinkWrapper::ClearDevResources()
{
    // Releasing here also sets m_needsReseek, so the next DoFrame rebuilds the picture from a key
    // frame.
    ReleaseTextures();
}

bool BinkWrapper::RestoreDevResources(unsigned)
{
    // m_texturesReady survives a device loss, so only wrappers that had textures reallocate them.
    // On failure they drop to not ready and SetTextures then returns false. It always reports
    // success.
    if (m_texturesReady && !AllocBinkTextures())
    {
        ReleaseTextures();
        m_texturesReady = false;
    }
    return true;
}

bool BinkWrapper::Open(const char* path)
{
    // Refuses in safe mode or with no path. BINK_NOFRAMEBUFFERS leaves the buffers to
    // AllocBinkTextures, and tracks set by SetSoundTracks are passed before opening.
    if (GetUILLink().IsSafeMode() || path == nullptr)
        return false;
    uint32_t flags = BINK_NOFRAMEBUFFERS;
    if (!m_soundTracks.empty())
    {
        BinkSetSoundTrack(uint32_t(m_soundTracks.size()), m_soundTracks.data());
        flags |= BINK_SNDTRACK;
    }
    return OpenHandle(BinkOpen(path, flags, 0));
}

bool BinkWrapper::OpenHandle(BinkMovieHandle* handle)
{
    // The handle is owned from here on: in safe mode it is closed rather than kept.
    if (handle == nullptr || GetUILLink().IsSafeMode())
    {
        BinkClose(handle);
        return false;
    }
    // Any earlier movie is closed first, which also erases this wrapper from s_Binks before the
    // insert below.
    DoClose();
    m_handle = handle;
    BinkGetSummary(m_handle, &m_summary);
    // Clears every texture pointer and size, then takes the plane layout and sizes the decoder
    // wants, which AllocBinkTextures reads.
    std::memset(&m_textures, 0, sizeof(m_textures));
    BinkGetFrameBuffersInfo(m_handle, &m_textures.bink);
    // No textures yet: Init must succeed before DoFrame decodes anything.
    m_texturesReady = m_locked = m_looping = m_closed = false;
    // 32768 is 100 percent on the scale SetVolumePercent and GetVolumePercent use.
    m_volume = 32768;
    s_Binks.insert(this);
    return true;
}

bool BinkWrapper::AllocBinkTextures()
{
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (device == nullptr || m_handle == nullptr)
        return false;
    if (Vars::EvictManagedAtCreate.m_Value)
        RenderDevice::EvictManagedResources();
    bool ok = true;
    BinkBufferInfo& info = m_textures.bink;
    // Sets 0 and 1 are the decoder's two frame buffers, and only planes marked allocate get a
    // texture. Each is locked once here just to learn the row pitch the decoder must write with.
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < 4; ++p)
        {
            BinkPlane& plane = *PlaneOf(info.sets[s], p);
            if (!plane.allocate)
                continue;
            const bool chroma = p == 1 || p == 2;
            // Chroma planes (1 and 2) take the cR/cB size, and Y and A take the Y/A size.
            const uint32_t w = chroma ? info.crcbWidth : info.yaWidth, h = chroma ? info.crcbHeight : info.yaHeight;
            IDirect3DTexture9*& texture = m_textures.entries[s].textures[p];
            D3DLOCKED_RECT locked{};
            // A failed plane makes the result false but the loop goes on; Init and
            // RestoreDevResources then release everything.
            if (w == 0 || h == 0 ||
                device->CreateTexture(w, h, 1, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &texture, nullptr) < 0 ||
                texture == nullptr || texture->LockRect(0, &locked, nullptr, 0) < 0)
            {
                ok = false;
                continue;
            }
            m_textures.entries[s].sizes[p] = w * h;
            plane.pitch = uint32_t(locked.Pitch);
            texture->UnlockRect(0);
        }
    // Drawable copies: Y, cR, cB and A.
    for (int p = 0; p < 4; ++p)
    {
        const bool chroma = p == 1 || p == 2;
        const uint32_t w = chroma ? info.crcbWidth : info.yaWidth, h = chroma ? info.crcbHeight : info.yaHeight;
        // Entry 2 holds the drawable default-pool copies that DoFrame fills from the set just
        // decoded. All four planes are made here without checking allocate.
        IDirect3DTexture9*& texture = m_textures.entries[2].textures[p];
        if (w == 0 || h == 0 ||
            device->CreateTexture(w, h, 1, D3DUSAGE_DYNAMIC, D3DFMT_L8, D3DPOOL_DEFAULT, &texture, nullptr) < 0 ||
            texture == nullptr)
        {
            ok = false;
            continue;
        }
        m_textures.entries[2].sizes[p] = w * h;
    }
    return ok;
}

void BinkWrapper::ReleaseTextures()
{
    // Returns early when nothing exists, so m_needsReseek is set only when textures were really
    // released.
    bool any = false;
    for (auto& entry : m_textures.entries)
        for (IDirect3DTexture9* texture : entry.textures)
            any |= texture != nullptr;
    if (!any)
        return;
    // Planes are unlocked before release.
    if (m_locked)
        Unlock();
    ReleaseBinkTextures(m_textures);
    m_needsReseek = true;
}

bool BinkWrapper::Init()
{
    // A ready wrapper returns true at once. In safe mode it returns the current state without
    // allocating.
    if (m_texturesReady || GetUILLink().IsSafeMode())
        return m_texturesReady;
    if (!AllocBinkTextures())
    {
        // A partial allocation is undone entirely.
        ReleaseTextures();
        return false;
    }
    m_texturesReady = true;
    return true;
}

bool BinkWrapper::Done()
{
    // Carries out the close that Close requested, returning whether it did.
    if (!m_closed)
        return false;
    DoClose();
    return true;
}

void BinkWrapper::DoClose()
{
    // Erased even without a handle, so every DoClose removes the wrapper; ShutdownBinks relies on
    // this to end its loop.
    s_Binks.erase(this);
    if (m_handle == nullptr)
        return;
    if (m_texturesReady)
        ReleaseTextures();
    m_handle = BinkClose(m_handle);
    m_texturesReady = false;
}

void BinkWrapper::Lock()
{
    BinkBufferInfo& info = m_textures.bink;
    // Points each decoder plane at its texture's memory. The set being decoded is locked without
    // dirty tracking, because DoFrame adds its own dirty rectangle, and the other set is locked
    // read-only. A plane that fails to lock gets a null buffer.
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < 4; ++p)
        {
            BinkPlane& plane = *PlaneOf(info.sets[s], p);
            IDirect3DTexture9* texture = m_textures.entries[s].textures[p];
            D3DLOCKED_RECT locked{};
            const DWORD flags = uint32_t(s) == info.current ? D3DLOCK_NO_DIRTY_UPDATE : D3DLOCK_READONLY;
            if (texture != nullptr && texture->LockRect(0, &locked, nullptr, flags) >= 0)
            {
                plane.buffer = locked.pBits;
                plane.pitch = uint32_t(locked.Pitch);
            }
            else
                plane.buffer = nullptr;
        }
    m_locked = true;
}

void BinkWrapper::Unlock()
{
    UnlockBinkTextures(m_textures);
    m_locked = false;
}

void BinkWrapper::Advance()
{
    // Steps one frame, except that a looping movie on m_loopEnd jumps back to m_loopStart; with
    // loop points 10 and 50, frame 50 is followed by 10. The jump needs locked buffers, so it
    // locks around the call when not already locked.
    if (!m_looping || m_handle->frameNum != uint32_t(m_loopEnd))
    {
        BinkNextFrame(m_handle);
        return;
    }
    const bool wasLocked = m_locked;
    if (!wasLocked)
        Lock();
    BinkGoto(m_handle, uint32_t(m_loopStart), 0);
    if (!wasLocked)
        Unlock();
}

void BinkWrapper::DoFrame()
{
    // Needs a handle and textures. A non-looping movie on its last frame stays on it.
    if (m_handle == nullptr || !m_texturesReady)
        return;
    if (!m_looping && m_handle->frameNum == m_handle->frameCount)
        return;
    // A nonzero wait means the next frame is not due yet, so the drawable copies keep showing the
    // previous one.
    if (BinkWait(m_handle) != 0)
        return;
    // After a device loss the buffers are empty, so it decodes from the key frame at or before the
    // current frame, then forward to that frame.
    if (m_needsReseek)
    {
        const uint32_t frame = m_handle->frameNum;
        const bool wasLocked = m_locked;
        if (!wasLocked)
            Lock();
        BinkGoto(m_handle, BinkGetKeyFrame(m_handle, frame, 0), 0);
        BinkGoto(m_handle, frame, 0);
        if (!wasLocked)
            Unlock();
        m_needsReseek = false;
    }
    // Volume is reapplied each frame, so a change made before Init takes effect here.
    BinkSetVolume(m_handle, 0, m_volume, 0);
    BinkRegisterFrameBuffers(m_handle, &m_textures.bink);
    Lock();
    // Decodes, and while the decoder asks to skip frames to catch up, advances and decodes again;
    // a non-looping movie stops at its end.
    for (;;)
    {
        BinkDoFrame(m_handle);
        if (BinkShouldSkip(m_handle) == 0 || (!m_looping && m_handle->frameNum >= m_handle->frameCount))
            break;
        Advance();
    }
    Unlock();

    IDirect3DDevice9* device = RenderDevice::GetInterface();
    // The set the decoder just wrote. Its dirty rectangle is halved for chroma planes: x 10 with
    // width 20 spans 10..30 on Y and 5..15 on cR and cB.
    const int set = int(m_textures.bink.current % 2);
    const BinkRect& dirty = m_handle->dirtyRect;
    for (int p = 0; p < 4; ++p)
    {
        IDirect3DTexture9* from = m_textures.entries[set].textures[p];
        IDirect3DTexture9* to = m_textures.entries[2].textures[p];
        if (from == nullptr || to == nullptr || device == nullptr)
            continue;
        const int shift = p == 1 || p == 2 ? 1 : 0;
        const RECT rect{dirty.x >> shift, dirty.y >> shift, (dirty.x + dirty.width) >> shift,
                        (dirty.y + dirty.height) >> shift};
        // UpdateTexture copies only the dirty regions of a system-memory source, and the lock
        // skipped dirty tracking, so the rectangle is added before the copy.
        from->AddDirtyRect(&rect);
        device->UpdateTexture(from, to);
    }
    // Moves on after copying, so the next due DoFrame decodes the following frame.
    if (m_looping || m_handle->frameNum < m_handle->frameCount)
        Advance();
}

bool BinkWrapper::SetTextures(Shader* shader)
{
    // False until Init succeeds. Otherwise decodes the due frame and binds the Y, Cr and Cb copies
    // but not the alpha one, and returns true even with no shader or effect.
    if (!m_texturesReady)
        return false;
    DoFrame();
    if (shader != nullptr)
        if (ID3DXEffect* effect = shader->GetEffect())
        {
            // The interface shader's cached handles when it has them, else the parameters by name.
            auto* data = dynamic_cast<UILShaderData*>(shader->GetShaderData());
            const char* names[3] = {"tex_Y", "tex_Cr", "tex_Cb"};
            for (int p = 0; p < 3; ++p)
            {
                D3DXHANDLE handle = data != nullptr ? data->handles[UILShaderData::TexY + p] : nullptr;
                if (handle == nullptr)
                    handle = effect->GetParameterByName(nullptr, names[p]);
                effect->SetTexture(handle, m_textures.entries[2].textures[p]);
            }
        }
    return true;
}

YOK::Point BinkWrapper::GetTextureSize() const
{
    // The Y plane's size, used as the source box of a queued movie item.
    return {int32_t(m_textures.bink.yaWidth), int32_t(m_textures.bink.yaHeight)};
}

void BinkWrapper::SetVolumePercent(int percent)
{
    // Capped at 200 percent but not clamped below. 50 gives 16384 and 250 gives 65536. It is
    // applied now only once textures are ready, and otherwise on the next DoFrame.
    m_volume = int32_t(int64_t(std::min(percent, 200)) * 32768 / 100);
    if (m_texturesReady)
        BinkSetVolume(m_handle, 0, m_volume, 0);
}

void BinkWrapper::ShutdownBinks()
{
    // Each DoClose erases its wrapper, so the loop ends once all are closed.
    while (!s_Binks.empty())
        (*s_Binks.begin())->DoClose();
}

void BinkWrapper::FreeCollected()
{
    // The interface lock keeps items from being queued with a wrapper while it is checked and
    // deleted. The index advances only past kept wrappers, because erase shifts the rest down.
    YOK::CCriticalSectionGuard guard(UIL::s_csUil);
    for (size_t i = 0; i < s_collected.size();)
    {
        BinkWrapper* wrapper = s_collected[i];
        const bool used = std::any_of(UIL::s_items.begin(), UIL::s_items.end(),
                                      [wrapper](const UILItem& item) { return item.movie == wrapper; });
        if (used)
        {
            ++i;
            continue;
        }
        delete wrapper;
        s_collected.erase(s_collected.begin() + ptrdiff_t(i));
    }
}

size_t BinkWrapper::CountCollected()
{
    return s_collected.size();
}

// The script side.

namespace
{

// Registry name of the metatable that lua_RegisterBink creates and Check compares against.
const char* const kBinkMeta = "ZEK.Bink";

// Accepts argument 1 only as userdata whose metatable is the registered one. Anything else raises
// a Lua argument error, which does not return.
BinkWrapper* Check(lua_State* L)
{
    void* data = lua_touserdata(L, 1);
    bool ok = false;
    if (data != nullptr && lua_getmetatable(L, 1))
    {
        lua_getfield(L, LUA_REGISTRYINDEX, kBinkMeta);
        ok = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
    }
    if (!ok)
        luaL_argerror(L, 1, "'bink' expected");
    return *static_cast<BinkWrapper**>(data);
}

// Reports a reader's error text by running "print('<text>')" (cut to 255 characters), the call doing nothing
// else. The text is escaped so its quotes and line breaks cannot break the statement.
void LuaReport(lua_State* L, const char* error)
{
    std::string text;
    for (const char* c = error != nullptr ? error : ""; *c != 0; ++c)
    {
        const char* escaped = *c == '\'' ? "\\'" : *c == '\\' ? "\\\\" : *c == '\n' ? "\\n" : nullptr;
        const std::string piece = escaped != nullptr ? std::string(escaped) : std::string(1, *c);
        // Stops before a piece that would overrun, so an escape is never split. "print('')" takes
        // 9 characters, leaving 246 for the text.
        if (text.size() + piece.size() > 255 - std::strlen("print('')"))
            break;
        text += piece;
    }
    const std::string statement = "print('" + text + "')";
    // A statement that fails to compile leaves its error message on the stack, and it is popped.
    if (luaL_loadstring(L, statement.c_str()) == 0)
        lua_pcall(L, 0, 0, 0);
    else
        lua_pop(L, 1);
}

int Close(lua_State* L)
{
    Check(L)->Close();
    return 0;
}

int Measure(lua_State* L)
{
    BinkWrapper* bink = Check(L);
    // A wrapper with no open movie measures 0 by 0.
    const bool open = bink->GetHandle() != nullptr;
    ZEK::LuaPushPoint(L, {open ? int32_t(bink->GetSummary().width) : 0, open ? int32_t(bink->GetSummary().height) : 0,
                          YOK::kUnsetZ});
    return 1;
}

int GetFrameCount(lua_State* L)
{
    BinkWrapper* bink = Check(L);
    lua_pushnumber(L, bink->GetHandle() != nullptr ? bink->GetSummary().totalFrames : 0);
    return 1;
}

int GetFrame(lua_State* L)
{
    BinkWrapper* bink = Check(L);
    // -1 when no movie is open.
    lua_pushnumber(L, bink->GetHandle() != nullptr ? double(bink->GetHandle()->frameNum) : -1.0);
    return 1;
}

int GetFrameRate(lua_State* L)
{
    BinkWrapper* bink = Check(L);
    // Returns rate and divisor; with no movie, 0 over 1.
    lua_pushnumber(L, bink->GetHandle() != nullptr ? bink->GetHandle()->frameRate : 0);
    lua_pushnumber(L, bink->GetHandle() != nullptr ? bink->GetHandle()->frameRateDiv : 1);
    return 2;
}

int LuaDraw(lua_State* L)
{
    BinkWrapper* bink = Check(L);
    YOK::Box* box = nullptr;
    // A box that fails to read is reported and nothing is drawn.
    if (const char* error = ZEK::LuaReadValue(L, 2, box))
    {
        LuaReport(L, error);
        return 0;
    }
    // Colour defaults to opaque white and desaturation to 0.
    const uint32_t colour = lua_isnumber(L, 3) ? uint32_t(int64_t(lua_tonumber(L, 3))) : 0xFFFFFFFFu;
    const uint8_t desat = lua_isnumber(L, 4) ? uint8_t(lua_tonumber(L, 4)) : 0;
    UIL::BinkDraw(bink, *box, colour, desat);
    return 0;
}

int Pause(lua_State* L)
{
    BinkWrapper* bink = Check(L);
    // With no boolean argument it pauses.
    const bool pause = lua_isboolean(L, 2) ? lua_toboolean(L, 2) != 0 : true;
    BinkPause(bink->GetHandle(), pause ? 1 : 0);
    return 0;
}

int SetLooping(lua_State* L)
{
    // A missing or non-boolean argument turns looping off.
    Check(L)->SetLooping(lua_isboolean(L, 2) ? lua_toboolean(L, 2) != 0 : false);
    return 0;
}

int GetLoopPoints(lua_State* L)
{
    BinkWrapper* bink = Check(L);
    lua_pushnumber(L, bink->GetLoopStart());
    lua_pushnumber(L, bink->GetLoopEnd());
    return 2;
}

int SetLoopPoints(lua_State* L)
{
    BinkWrapper* bink = Check(L);
    int start = 0, end = 0;
    // The end is read only if the start was; either failure leaves the loop points unchanged.
    const char* error = ZEK::LuaReadValue(L, 2, start);
    if (error == nullptr)
        error = ZEK::LuaReadValue(L, 3, end);
    if (error != nullptr)
    {
        LuaReport(L, error);
        return 0;
    }
    bink->SetLoopPoints(start, end);
    return 0;
}

int GetVolume(lua_State* L)
{
    // Derived from the raw volume and rounded toward zero, so 16383 reads as 49.
    lua_pushnumber(L, Check(L)->GetVolumePercent());
    return 1;
}

int SetVolume(lua_State* L)
{
    BinkWrapper* bink = Check(L);
    int percent = 0;
    if (const char* error = ZEK::LuaReadValue(L, 2, percent))
    {
        LuaReport(L, error);
        return 0;
    }
    bink->SetVolumePercent(percent);
    return 0;
}

// Methods of "ZEK.Bink" objects; "__gc" routes collection through BinkGc.
const luaL_Reg s_bink_m[] = {{"__gc", &BinkGc},
                             {"Close", &Close},
                             {"Measure", &Measure},
                             {"GetFrameCount", &GetFrameCount},
                             {"GetFrame", &GetFrame},
                             {"GetFrameRate", &GetFrameRate},
                             {"Draw", &LuaDraw},
                             {"Pause", &Pause},
                             {"SetLooping", &SetLooping},
                             {"GetLoopPoints", &GetLoopPoints},
                             {"SetLoopPoints", &SetLoopPoints},
                             {"GetVolume", &GetVolume},
                             {"SetVolume", &SetVolume},
                             {nullptr, nullptr}};

} // namespace

// The script object is gone: close the movie, and free the wrapper once no queued item uses it.
int BinkGc(lua_State* L)
{
    // Close only sets the flag. The find keeps a wrapper from being listed twice, which would make
    // FreeCollected delete it twice.
    BinkWrapper* bink = Check(L);
    bink->Close();
    YOK::CCriticalSectionGuard guard(UIL::s_csUil);
    if (std::find(BinkWrapper::s_collected.begin(), BinkWrapper::s_collected.end(), bink) ==
        BinkWrapper::s_collected.end())
        BinkWrapper::s_collected.push_back(bink);
    return 0;
}

void BinkWrapper::CreateBink(lua_State* L, BinkWrapper* wrapper)
{
    // The userdata holds only the pointer, so Lua never destroys the wrapper itself; BinkGc and
    // FreeCollected do.
    auto** slot = static_cast<BinkWrapper**>(lua_newuserdata(L, sizeof(BinkWrapper*)));
    *slot = wrapper;
    luaL_getmetatable(L, kBinkMeta);
    lua_setmetatable(L, -2);
}

void BinkWrapper::lua_RegisterBink(lua_State* L)
{
    // The metatable is its own __index, so method lookups on the userdata find the functions
    // luaL_register puts into it.
    luaL_newmetatable(L, kBinkMeta);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, s_bink_m);
    lua_pop(L, 1);
}

} // namespace QV

namespace QV
{

void UIL::BinkDraw(BinkWrapper* movie, const YOK::Box& box, uint32_t color, uint8_t desat)
{
    // Under the interface lock, queues a movie item whose source box spans the whole Y plane; a
    // null movie queues nothing.
    YOK::CCriticalSectionGuard guard(s_csUil);
    if (movie == nullptr)
        return;
    Item item;
    item.kind = Item::KindMovie;
    item.movie = movie;
    item.dst = box;
    const YOK::Point size = movie->GetTextureSize();
    item.src = {{0, 0, YOK::kUnsetZ}, {size.x, size.y, YOK::kUnsetZ}};
    item.color = color;
    item.desaturation = desat;
    Queue(item);
}

} // namespace QV
