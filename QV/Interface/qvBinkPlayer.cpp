/*
 * Plays one full-screen movie at a time. Script-thread calls only record requests and settings in
 * a mutex-guarded shared state. Render, on the render thread, serves them through ServeRequests:
 * it opens the movie, creates one 8-bit texture per plane, and each frame locks the textures for
 * decoding, advances, unlocks and draws a screen-covering quad with a YCrCb pixel shader. Each
 * play request carries a number, so a request made while an earlier one is being opened survives
 * to the next Render. Init must create the shaders and declaration before anything is drawn.
 */
#include "qvBinkPlayer.h"

#include "reLogCategories.h"
#include "reRenderDevice.h"
#include "reShellLink.h"


#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstring>
#include <vector>

// Receives each shader's name just before its pixel shader is created.
void TvnSetShaderNameHint(const char* name);

namespace QV
{

const char* const kBinkShaderNoAlpha = "StrYCrCbToRGBNoPixelAlpha";
const char* const kBinkShaderAlpha = "StrYCrCbAToRGBA";

// Null means no movie is open; only the render thread writes these four.
BinkMovieHandle* BinkPlayer::s_handle = nullptr;
BINKTEXTURESET BinkPlayer::s_textures{};
// Set when a movie opens, so its first Render decodes without calling BinkNextFrame first.
bool BinkPlayer::s_firstFrame = false;
bool BinkPlayer::s_looping = false;

namespace
{

// DrawBinkTextures draws nothing while this is null.
IDirect3DVertexDeclaration9* s_binkDecl = nullptr;
IDirect3DPixelShader9* s_psNoAlpha = nullptr;
IDirect3DPixelShader9* s_psAlpha = nullptr;
// While null, script callbacks are dropped; while s_binkTicks is null, BinkNow falls back to
// GetTickCount.
void (*s_callbackRunner)(const char*) = nullptr;
uint32_t (*s_binkTicks)() = nullptr;

// What the script thread and the render thread share: the pending requests, the volume and fade, and whether a
// movie is open. Each play request gets a number, so a request made while the render thread opens the previous
// one is kept for the next render.
struct SharedState
{
    // Cleared by ServeRequests only after the movie has been closed.
    bool stopRequest = false;
    bool playRequest = false;
    bool requestedLoop = false;
    // Raised by every play request; ServeRequests clears the request only if the number has not
    // changed since it copied it.
    uint64_t playNumber = 0;
    // Non-null selects opening from memory with memorySize as the length; Play with fromMemory
    // leaves the size at 0.
    const void* memoryMovie = nullptr;
    uint32_t memorySize = 0;
    std::string name;
    // Written only by the render thread, read by IsPlaying.
    bool open = false;
    // Percent; Render scales it to 0..32768 before handing it to the decoder.
    int volume = 100;
    float desatFrom = 0, desatTo = 0;
    uint32_t fadeStart = 0, fadeEnd = 0;
};
std::mutex s_binkLock;
SharedState s_binkShared;
// The last scaled volume given to the decoder, read without the lock.
std::atomic<int32_t> s_appliedVolume{0};

// Millisecond ticks wrap at 32 bits, so GetDesaturation works with signed differences.
uint32_t BinkNow()
{
    return s_binkTicks != nullptr ? s_binkTicks() : GetTickCount();
}

// Index 0..3 maps to Y, cR, cB, A, the same order as the textures and sizes arrays.
BinkPlane* Planes(BinkPlaneSet& set, int i)
{
    BinkPlane* planes[4] = {&set.yPlane, &set.cRPlane, &set.cBPlane, &set.aPlane};
    return planes[i];
}

// Planes 1 and 2 use the chroma dimensions; Y and alpha share the full ones.
void PlaneSize(const BinkBufferInfo& info, int plane, uint32_t& w, uint32_t& h)
{
    const bool chroma = plane == 1 || plane == 2;
    w = chroma ? info.crcbWidth : info.yaWidth;
    h = chroma ? info.crcbHeight : info.yaHeight;
}

struct MovieVertex
{
    float x, y, z, w, u, v;
};
// The stride given to DrawPrimitiveUP and the offsets 0 and 16 in the declaration rely on this
// layout: a float4 position and a float2 texture coordinate.
static_assert(sizeof(MovieVertex) == 24);

} // namespace

// Creates only what is still missing, so repeated calls are cheap. A shader whose binary cannot be
// fetched, or is under 4 bytes, is skipped without failing and stays null. A failed creation
// releases everything and returns false.
bool CreateBinkShaders()
{
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (device == nullptr)
        return false;
    for (auto [name, shader] : {std::pair{kBinkShaderNoAlpha, &s_psNoAlpha}, std::pair{kBinkShaderAlpha, &s_psAlpha}})
    {
        if (*shader != nullptr)
            continue;
        std::vector<unsigned char> binary;
        if (!GetShellLink().GetShaderBinary(name, binary) || binary.size() < 4)
            continue;
        TvnSetShaderNameHint(name);
        if (device->CreatePixelShader(reinterpret_cast<const DWORD*>(binary.data()), shader) < 0)
        {
            ReleaseBinkShaders();
            return false;
        }
    }
    if (s_binkDecl == nullptr)
    {
        // POSITIONT marks the positions as already transformed, so the quad's coordinates are
        // back-buffer pixels with w = 1.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
            {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        if (device->CreateVertexDeclaration(elements, &s_binkDecl) < 0)
            return false;
    }
    return true;
}

void ReleaseBinkShaders()
{
    // All three are COM objects, so they are released through IUnknown and nulled so that
    // CreateBinkShaders can build them again.
    for (IUnknown** object :
         {reinterpret_cast<IUnknown**>(&s_binkDecl), reinterpret_cast<IUnknown**>(&s_psNoAlpha),
          reinterpret_cast<IUnknown**>(&s_psAlpha)})
        if (*object != nullptr)
        {
            (*object)->Release();
            *object = nullptr;
        }
}

// Covers plane sets 0 and 1 only; entry 2 is never created here. Each texture is locked once just
// to learn its pitch, then unlocked, and its buffer is cleared until LockBinkTextures. A 640x360 Y
// plane records a size of 230400.
bool CreateBinkTextures(BINKTEXTURESET& set, D3DPOOL pool)
{
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (device == nullptr)
        return false;
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < 4; ++p)
        {
            BinkPlane& plane = *Planes(set.bink.sets[s], p);
            if (!plane.allocate)
                continue;
            uint32_t w, h;
            PlaneSize(set.bink, p, w, h);
            IDirect3DTexture9*& texture = set.entries[s].textures[p];
            D3DLOCKED_RECT locked{};
            // A zero dimension or a failed creation or lock releases every texture made so far,
            // including those of the other set.
            if (w == 0 || h == 0 || device->CreateTexture(w, h, 1, 0, D3DFMT_A8, pool, &texture, nullptr) < 0 ||
                texture == nullptr || texture->LockRect(0, &locked, nullptr, 0) < 0)
            {
                ReleaseBinkTextures(set);
                return false;
            }
            set.entries[s].sizes[p] = w * h;
            plane.buffer = locked.pBits;
            plane.pitch = uint32_t(locked.Pitch);
            texture->UnlockRect(0);
            plane.buffer = nullptr;
        }
    return true;
}

// Clears all three entries and every buffer pointer, so the decoder is left with none registered.
void ReleaseBinkTextures(BINKTEXTURESET& set)
{
    for (auto& entry : set.entries)
        for (int p = 0; p < 4; ++p)
        {
            if (entry.textures[p] != nullptr)
                entry.textures[p]->Release();
            entry.textures[p] = nullptr;
            entry.sizes[p] = 0;
        }
    for (BinkPlaneSet& planes : set.bink.sets)
        for (int p = 0; p < 4; ++p)
            Planes(planes, p)->buffer = nullptr;
}

// The set being decoded into is locked writable, the other read-only. A plane whose lock fails
// keeps a null buffer, and the buffers are registered again after every lock.
void LockBinkTextures(BINKTEXTURESET& set, BinkMovieHandle* bink)
{
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < 4; ++p)
        {
            BinkPlane& plane = *Planes(set.bink.sets[s], p);
            IDirect3DTexture9* texture = set.entries[s].textures[p];
            D3DLOCKED_RECT locked{};
            if (texture == nullptr ||
                texture->LockRect(0, &locked, nullptr, uint32_t(s) == set.bink.current ? 0 : D3DLOCK_READONLY) < 0)
            {
                plane.buffer = nullptr;
                continue;
            }
            plane.buffer = locked.pBits;
            plane.pitch = uint32_t(locked.Pitch);
        }
    BinkRegisterFrameBuffers(bink, &set.bink);
}

// A non-null buffer marks a successful lock, so a plane whose lock failed is not unlocked.
void UnlockBinkTextures(BINKTEXTURESET& set)
{
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < 4; ++p)
        {
            BinkPlane& plane = *Planes(set.bink.sets[s], p);
            if (plane.buffer != nullptr && set.entries[s].textures[p] != nullptr)
                set.entries[s].textures[p]->UnlockRect(0);
            plane.buffer = nullptr;
        }
}

void DrawBinkTextures(IDirect3DDevice9* device, BINKTEXTURESET& set, int entry, float width, float height,
                      bool premultiplied, float x, float y, float xScale, float yScale, float alpha,
                      float desaturation)
{
    // Without the movie's vertex declaration the draw would read its vertices through another one's layout.
    if (device == nullptr || entry < 0 || entry > 2 || s_binkDecl == nullptr)
        return;
    // Linear, clamped sampling on all four plane stages keeps the quad's edges from wrapping.
    for (DWORD stage = 0; stage < 4; ++stage)
    {
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        for (auto address : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
            device->SetSamplerState(stage, address, D3DTADDRESS_CLAMP);
    }
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    // With depth, stencil and culling off, the quad is drawn whatever its winding or the depth
    // buffer holds.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Entry 2 holds drawable copies of the current set; entries 0 and 1 are the sets themselves.
    const int source = entry == 2 ? 2 : int(set.bink.current % 2);
    auto& textures = set.entries[source].textures;
    for (DWORD stage = 0; stage < 3; ++stage)
        device->SetTexture(stage, textures[stage]);
    // Premultiplied output scales the colour by alpha in c0; c4 carries the desaturation to all
    // four lanes.
    const float k = premultiplied ? alpha : 1.0f;
    const float c0[4] = {k, k, k, alpha};
    const float c4[4] = {desaturation, desaturation, desaturation, desaturation};
    device->SetPixelShaderConstantF(0, c0, 1);
    device->SetPixelShaderConstantF(4, c4, 1);
    // The presence of an alpha-plane texture selects the shader. Blending is also turned on when
    // alpha is below 0.999.
    const bool hasAlpha = textures[3] != nullptr;
    if (hasAlpha)
        device->SetTexture(3, textures[3]);
    device->SetPixelShader(hasAlpha ? s_psAlpha : s_psNoAlpha);
    const bool blend = hasAlpha || alpha < 0.999f;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? TRUE : FALSE);
    if (blend)
    {
        device->SetRenderState(D3DRS_SRCBLEND, premultiplied ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    const float x2 = x + width * xScale, y2 = y + height * yScale;
    // Strip order top-left, top-right, bottom-left, bottom-right gives two triangles spanning UV
    // 0..1.
    const MovieVertex quad[4] = {
        {x, y, 0, 1, 0, 0}, {x2, y, 0, 1, 1, 0}, {x, y2, 0, 1, 0, 1}, {x2, y2, 0, 1, 1, 1}};
    device->SetVertexDeclaration(s_binkDecl);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(MovieVertex));
    // Unbinding keeps the device from holding textures that CloseMovie is about to release.
    for (DWORD stage = 0; stage < 4; ++stage)
        device->SetTexture(stage, nullptr);
}

void (*BinkPlayer::GetCallbackRunner())(const char*)
{
    return s_callbackRunner;
}

void BinkPlayer::SetCallbackRunner(void (*runner)(const char*))
{
    s_callbackRunner = runner;
}

void BinkPlayer::SetTickSource(uint32_t (*ticks)())
{
    s_binkTicks = ticks;
}

void BinkPlayer::Callback(const char* name)
{
    if (s_callbackRunner != nullptr)
        s_callbackRunner(name);
}

// The fade is reset under the lock before the shaders are created; a failure is logged and returns
// false.
bool BinkPlayer::Init()
{
    {
        std::lock_guard<std::mutex> lock(s_binkLock);
        s_binkShared.desatFrom = s_binkShared.desatTo = 0;
        s_binkShared.fadeStart = s_binkShared.fadeEnd = 0;
    }
    if (!CreateBinkShaders())
    {
        QV_ERROR(DbgCat_Debug, "BINK initialization error: failed to create shaders!");
        return false;
    }
    return true;
}

void BinkPlayer::Done()
{
    // Raises OnBinkStopped if a movie was open; the pending requests are then dropped so no movie
    // starts after Done.
    CloseMovie(true);
    {
        std::lock_guard<std::mutex> lock(s_binkLock);
        s_binkShared.stopRequest = s_binkShared.playRequest = s_binkShared.requestedLoop = false;
        s_binkShared.memoryMovie = nullptr;
        s_binkShared.memorySize = 0;
        s_binkShared.name.clear();
    }
    ReleaseBinkShaders();
}

namespace
{
// Asks the render thread for a new play of the movie set up in s_binkShared; s_binkLock is held.
void RequestPlay(bool loop, int volume)
{
    s_binkShared.desatFrom = s_binkShared.desatTo = 0;
    s_binkShared.fadeStart = s_binkShared.fadeEnd = 0;
    s_binkShared.requestedLoop = loop;
    s_binkShared.volume = volume;
    s_binkShared.playRequest = true;
    ++s_binkShared.playNumber;
}
} // namespace

void BinkPlayer::Play(const char* name, bool fromMemory, bool loop, int volume)
{
    std::lock_guard<std::mutex> lock(s_binkLock);
    // With fromMemory, name holds the movie's bytes, and the size stays 0.
    if (fromMemory)
    {
        s_binkShared.memoryMovie = name;
        s_binkShared.memorySize = 0;
    }
    else
    {
        s_binkShared.memoryMovie = nullptr;
        s_binkShared.name = name != nullptr ? name : "";
    }
    RequestPlay(loop, volume);
}

void BinkPlayer::PlayFromMemory(const void* data, uint32_t size, bool loop, int volume)
{
    std::lock_guard<std::mutex> lock(s_binkLock);
    s_binkShared.memoryMovie = data;
    s_binkShared.memorySize = size;
    RequestPlay(loop, volume);
}

void BinkPlayer::Stop()
{
    std::lock_guard<std::mutex> lock(s_binkLock);
    s_binkShared.stopRequest = true;
}

// True from Play until the movie closes, including the gap before Render opens it, but false once
// a Stop is pending on an open movie with no new play waiting.
bool BinkPlayer::IsPlaying()
{
    std::lock_guard<std::mutex> lock(s_binkLock);
    if (s_binkShared.open && !s_binkShared.stopRequest)
        return true;
    return s_binkShared.playRequest;
}

void BinkPlayer::SetVolume(int percent)
{
    std::lock_guard<std::mutex> lock(s_binkLock);
    s_binkShared.volume = percent;
}

int BinkPlayer::GetVolume()
{
    std::lock_guard<std::mutex> lock(s_binkLock);
    return s_binkShared.volume;
}

int32_t BinkPlayer::GetAppliedVolume()
{
    return s_appliedVolume.load(std::memory_order_relaxed);
}

// A new fade starts from the previous target, not from the current value. With a 0 to 1 fade over
// 1000 ms, a call at 500 ms with target 0 jumps to 1 and fades back to 0. With ms = 0, start and
// end are equal and the target applies at once.
void BinkPlayer::SetDesaturation(float amount, unsigned ms)
{
    const uint32_t now = BinkNow();
    std::lock_guard<std::mutex> lock(s_binkLock);
    s_binkShared.fadeStart = now;
    s_binkShared.fadeEnd = now + ms;
    s_binkShared.desatFrom = s_binkShared.desatTo;
    s_binkShared.desatTo = amount;
}

float BinkPlayer::GetDesaturation(uint32_t now)
{
    std::lock_guard<std::mutex> lock(s_binkLock);
    float t = 1.0f;
    // Example: from 0 to 1 with start 1000 and end 1500; at now = 1250, t = 250/500 = 0.5, giving
    // 0.5. After the end, min keeps t at 1.
    if (s_binkShared.fadeEnd != s_binkShared.fadeStart)
        t = float(int32_t(now - s_binkShared.fadeStart)) /
            float(int32_t(s_binkShared.fadeEnd - s_binkShared.fadeStart));
    return s_binkShared.desatFrom + std::min(t, 1.0f) * (s_binkShared.desatTo - s_binkShared.desatFrom);
}

void BinkPlayer::CloseMovie(bool notify)
{
    if (s_handle == nullptr)
        return;
    // Textures are unlocked before the handle is closed and released after it; BinkClose's result
    // is stored back in s_handle.
    UnlockBinkTextures(s_textures);
    s_handle = BinkClose(s_handle);
    ReleaseBinkTextures(s_textures);
    {
        std::lock_guard<std::mutex> lock(s_binkLock);
        s_binkShared.open = false;
    }
    if (notify)
        Callback("OnBinkStopped");
}

void BinkPlayer::ServeRequests()
{
    bool stop = false;
    {
        std::lock_guard<std::mutex> lock(s_binkLock);
        stop = s_binkShared.stopRequest;
    }
    // A Stop and a Play made between two renders are both served: the old movie closes with
    // OnBinkStopped, then the new one opens.
    if (stop)
    {
        // The request is cleared once the movie is closed, so IsPlaying never answers true in between.
        CloseMovie(true);
        std::lock_guard<std::mutex> lock(s_binkLock);
        s_binkShared.stopRequest = false;
    }
    std::string name;
    const void* memory = nullptr;
    uint32_t memorySize = 0;
    bool loop = false;
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lock(s_binkLock);
        if (!s_binkShared.playRequest)
            return;
        name = s_binkShared.name;
        memory = s_binkShared.memoryMovie;
        memorySize = s_binkShared.memorySize;
        loop = s_binkShared.requestedLoop;
        number = s_binkShared.playNumber;
    }
    // A new movie replaces the open one: close it and its textures first.
    CloseMovie(false);
    if (memory == nullptr)
        QV_LOG(DbgCat_Debug, "BinkPlayer::Play(%s)", name.c_str());
    BinkMovieHandle* handle = memory != nullptr
                                  ? BinkOpen(static_cast<const char*>(memory), BINK_FROMMEMORY | BINK_NOFRAMEBUFFERS,
                                             memorySize)
                                  : BinkOpen(name.c_str(), BINK_NOFRAMEBUFFERS, 0);
    if (handle == nullptr)
        QV_ERROR(DbgCat_Debug, "BinkOpen failed: %s", BinkGetError());
    else
    {
        // Zeroing drops the previous movie's texture pointers before the plane description is
        // filled in.
        std::memset(&s_textures, 0, sizeof(s_textures));
        BinkGetFrameBuffersInfo(handle, &s_textures.bink);
        s_firstFrame = true;
        s_looping = loop;
        // On texture failure the handle is closed, and s_handle takes BinkClose's result.
        if (!CreateBinkTextures(s_textures, D3DPOOL_MANAGED))
        {
            QV_ERROR(DbgCat_Debug, "Create_Bink_textures failed");
            handle = BinkClose(handle);
        }
    }
    s_handle = handle;
    std::lock_guard<std::mutex> lock(s_binkLock);
    s_binkShared.open = s_handle != nullptr;
    // Example: request 5 is copied and opened while a script calls Play again, raising the number
    // to 6. The numbers differ, so the request stays, and the next Render replaces movie 5 with
    // movie 6.
    if (s_binkShared.playNumber == number)
    {
        s_binkShared.memoryMovie = nullptr;
        s_binkShared.memorySize = 0;
        s_binkShared.name.clear();
        s_binkShared.playRequest = false;
        s_binkShared.requestedLoop = false;
    }
}

void BinkPlayer::Render()
{
    ServeRequests();
    if (s_handle == nullptr)
        return;
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    // A non-zero wait means no new frame is due, and the textures are redrawn as they are.
    if (BinkWait(s_handle) == 0)
    {
        LockBinkTextures(s_textures, s_handle);
        // A non-looping movie closes once the frame number reaches the frame count.
        if (s_handle->frameNum >= s_handle->frameCount && !s_looping)
        {
            QV_LOG(DbgCat_Debug, "Playing finished");
            CloseMovie(true);
            return;
        }
        // Percent to the decoder's scale: 50 gives 50 * 32768 / 100 = 16384.
        const int32_t applied = int32_t(int64_t(GetVolume()) * 32768 / 100);
        s_appliedVolume.store(applied, std::memory_order_relaxed);
        BinkSetVolume(s_handle, 0, applied, 1);
        // OnBinkLooped is raised on the last frame, before the advance that starts the movie over.
        if (s_handle->frameNum >= s_handle->frameCount)
            Callback("OnBinkLooped");
        if (s_firstFrame)
            s_firstFrame = false;
        else
            BinkNextFrame(s_handle);
        bool decoded = BinkDoFrame(s_handle) == 0;
        // A looping movie starts over; a movie that plays once and cannot show its next frame (a damaged or
        // short file) has ended, or it would start over for good.
        for (int tries = 0; !decoded && s_looping && tries < 3; ++tries)
        {
            BinkGoto(s_handle, 1, 0);
            BinkNextFrame(s_handle);
            decoded = BinkDoFrame(s_handle) == 0;
        }
        if (!decoded && !s_looping)
        {
            QV_ERROR(DbgCat_Debug, "Playing finished: frame %u of %u cannot be decoded", s_handle->frameNum,
                     s_handle->frameCount);
            CloseMovie(true);
            return;
        }
        // When playback has fallen behind, the frames it should skip are decoded and passed over.
        while (BinkShouldSkip(s_handle))
        {
            BinkNextFrame(s_handle);
            BinkDoFrame(s_handle);
        }
        UnlockBinkTextures(s_textures);
    }
    if (device == nullptr)
        return;
    const D3DPRESENT_PARAMETERS& present = RenderDevice::GetPresentParams();
    const float bw = float(present.BackBufferWidth), bh = float(present.BackBufferHeight);
    const float mw = float(std::max(1u, s_handle->width)), mh = float(std::max(1u, s_handle->height));
    // The larger ratio covers the whole screen and crops the rest. A 640x480 movie on 1920x1080
    // gives s = max(3, 2.25) = 3, a 1920x1440 quad at y = -180. The max with 1 prevents division
    // by zero.
    const float s = std::max(bw / mw, bh / mh);
    const float x = (bw - s * mw) / 2, y = (bh - s * mh) / 2;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawBinkTextures(device, s_textures, int(s_textures.bink.current % 2), mw, mh, false, x, y, s, s, 1.0f,
                     GetDesaturation(BinkNow()));
}

} // namespace QV
