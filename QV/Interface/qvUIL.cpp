/*
 * Holds the shared state of the 2D interface layer, its life cycle, the per-frame build and render
 * steps, and the draw operations. Each draw call takes s_csUil, fills an Item and passes it to
 * Queue, which stamps the current clip and transition, may attach a second-texture blend item, and
 * appends the item to s_items. Build runs at most once per frame count reported by the link. When
 * invalidation is pending and enabled, it clears the lists and reruns every registered renderer,
 * then forwards the minimap's changed area and runs pending callbacks. Render plays the
 * full-screen movie, then places images, advances animations, builds vertices and draws clusters,
 * all under the lock.
 */
#include "qvUIL.h"
#include "qvBinkWrapper.h"

#include "qvUILInternal.h"
#include "qvUILLink.h"
#include "qvUILVars.h"
#include "reRenderDevice.h"
#include "txBlendImage.h"

#include "luaBase.h"

#include <algorithm>

namespace QV
{

YOK::CCriticalSection UIL::s_csUil("uil");
std::vector<UIL::Item> UIL::s_items;
std::vector<UIL::BlendItem> UIL::s_blendItems;
std::vector<UIL::AnimateParams> UIL::s_animParams;
std::vector<UIL::Cluster> UIL::s_clusters;
std::vector<UIL::Vertex> UIL::s_vertices;
// Each list owns its renderers through unique_ptr, so clearing s_layers in Done deletes them.
std::vector<std::vector<std::unique_ptr<IUILRenderer>>> UIL::s_layers;
uint32_t UIL::s_currentColor = 0xFFFFFFFF;
uint8_t UIL::s_currentDesaturation = 0;
unsigned UIL::s_currentDefaultFont = 0;
YOK::Box UIL::s_currentClip;
UIL::TransitionParams* UIL::s_currentTransition = nullptr;
bool UIL::s_itemsDirty = false;
bool UIL::s_invalidate = false;
bool UIL::s_invalidate_enabled = true;
bool UIL::s_placementBuilt = false;
// Starts at -1 so that a first Build with a non-negative frame count is not skipped.
int64_t UIL::s_lastFrameBuilt = -1;
IDirect3DVertexDeclaration9* UIL::s_vertexDecl = nullptr;
YOK::RCPtr<Shader> UIL::s_uilShader;

namespace
{

// A 2D box whose z components are kUnset, for example (0,0)-(width,height) for the screen or the
// atlas.
YOK::Box UnsetZBox(int x1, int y1, int x2, int y2)
{
    return {{x1, y1, kUnset}, {x2, y2, kUnset}};
}

// Makes a second Init return true without doing anything; Done clears it so that Init can run
// again.
bool s_initialised = false;

} // namespace

bool UIL::Init()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    if (s_initialised)
        return true;
    BinkPlayer::Init();
    // Clamped to at least 2 so the big-image size is never 0; for example 2048 gives a 1024 big
    // image, and 1 gives 2 and 1.
    s_uiTextureWidth = std::max(2, int(UILVars::TextureWidth));
    s_uiTextureHeight = std::max(2, int(UILVars::TextureHeight));
    s_bigImageWidth = s_uiTextureWidth / 2;
    s_bigImageHeight = s_uiTextureHeight / 2;
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    // With no device, the staging and decode textures stay null, while the rest of the setup still
    // runs.
    if (device != nullptr)
    {
        device->CreateTexture(s_uiTextureWidth, s_uiTextureHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                              &s_stagingTexture, nullptr);
        device->CreateTexture(s_bigImageWidth, s_bigImageHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                              &s_decodeTexture, nullptr);
    }
    // The packer's free space starts as the whole atlas, at the same size as the staging texture.
    s_treePack = std::make_unique<TreePack>(UnsetZBox(0, 0, s_uiTextureWidth, s_uiTextureHeight));
    s_currentDefaultFont = GetFontID("Arial, 16");
    s_currentColor = 0xFFFFFFFF;
    s_currentDesaturation = 0;
    // SetClip takes s_csUil again, which works because the lock is recursive; the clip becomes
    // render target 0's size.
    SetClip();
    s_lastFrameBuilt = -1;
    s_invalidate = false;
    s_invalidate_enabled = true;
    s_placementBuilt = false;
    InitEffect();
    s_idxWhite4x4 = FindImageIdx("common/ui/system/white4x4.tga");
    // Marked dirty so the first Render has items to process.
    s_itemsDirty = true;
    RenderDevice::RegisterDeviceCleaner(&UIL::DeviceCleaner);
    // Movie sound and the two decoding threads.
    BinkSetSoundSystem(reinterpret_cast<void*>(&BinkOpenDirectSound), 0);
    BinkStartAsyncThread(0, nullptr);
    BinkStartAsyncThread(1, nullptr);
    InitTransitions();
    s_initialised = true;
    return true;
}

void UIL::Done()
{
    // The player raises "OnBinkStopped" for a playing movie: not under the layer's lock, which script calls take
    // after the script lock.
    BinkPlayer::Done();
    ShutdownBlendImage();
    YOK::CCriticalSectionGuard guard(s_csUil);
    BinkWrapper::ShutdownBinks();
    // Stops both decode threads started in Init: each gets a stop request, then a wait until it
    // has stopped.
    for (int32_t thread : {0, 1})
    {
        BinkRequestStopAsyncThread(thread);
        BinkWaitStopAsyncThread(thread);
    }
    s_layers.clear();
    for (ImageDesc& image : s_imageDescs)
        if (image.texture != nullptr)
            image.texture->Release();
    s_imageDescs.clear();
    s_imageIndex.clear();
    ClearTexts();
    ShutdownBlendImage();
    s_treePack.reset();
    // Pointers are reset to null after Release, so a repeated Done skips them.
    for (IDirect3DTexture9** texture : {&s_atlasTexture, &s_stagingTexture, &s_decodeTexture})
        if (*texture != nullptr)
        {
            (*texture)->Release();
            *texture = nullptr;
        }
    s_vertexBuffer.Free();
    s_uploadedVertices = 0;
    DoneEffect();
    s_items.clear();
    s_blendItems.clear();
    s_animParams.clear();
    s_clusters.clear();
    s_vertices.clear();
    s_placedImages = 0;
    s_idxWhite4x4 = -1;
    s_currentTransition = nullptr;
    RenderDevice::UnregisterDeviceCleaner(&UIL::DeviceCleaner);
    DoneTransitions();
    s_initialised = false;
}

void UIL::RegisterRenderer(IUILRenderer* renderer, int priority)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    // Priorities below -1 go to the first list.
    const size_t list = size_t(std::max(priority, -1) + 1);
    if (s_layers.size() < list + 1)
        s_layers.resize(list + 1);
    s_layers[list].emplace_back(renderer);
}

// Called by Build under both locks. Clearing keeps each vector's capacity, and each is guaranteed
// a minimum reserve: 1024 items, 5 animations, 5 blend items and 256 clusters.
void UIL::ResetLists()
{
    // Keep the storage of a steady interface.
    s_items.clear();
    if (s_items.capacity() < 1024)
        s_items.reserve(1024);
    s_animParams.clear();
    if (s_animParams.capacity() <= 4)
        s_animParams.reserve(5);
    s_blendItems.clear();
    if (s_blendItems.capacity() <= 4)
        s_blendItems.reserve(5);
    s_clusters.clear();
    if (s_clusters.capacity() < 256)
        s_clusters.reserve(256);
    s_itemsDirty = true;
}

void UIL::Build()
{
    UILLink& link = GetUILLink();
    const int64_t frame = link.GetNumFrames();
    {
        // The frame check and update happen together under the lock, so a second call for the same
        // frame returns at once.
        YOK::CCriticalSectionGuard guard(s_csUil);
        if (frame == s_lastFrameBuilt)
            return;
        s_lastFrameBuilt = frame;
    }
    YOK::Box minimapBox;
    // The minimap's changed area is read before any rebuild and is forwarded only afterwards.
    const bool minimapInvalid = link.MinimapGetInvalidBox(minimapBox, false);
    CheckTransitions();
    bool rebuild = false, enabled = false;
    {
        YOK::CCriticalSectionGuard guard(s_csUil);
        enabled = s_invalidate_enabled;
        // While disabled, s_invalidate stays set, so a pending request runs once invalidation is
        // enabled again.
        rebuild = enabled && s_invalidate;
    }
    if (rebuild)
    {
        // The script lock is taken before s_csUil, as the rest of the layer requires, because
        // renderers call into script.
        YOK::CCriticalSectionGuard script(ZEK::s_LuaAndGameStateCS);
        YOK::CCriticalSectionGuard guard(s_csUil);
        ResetLists();
        BinkWrapper::FreeCollected();
        s_invalidate = false;
        for (auto& list : s_layers)
            for (size_t i = 0; i < list.size(); ++i)
                list[i]->Render();
    }
    // The minimap is told about the area under s_csUil, as its Invalidate requires.
    if (enabled && minimapInvalid)
    {
        YOK::CCriticalSectionGuard guard(s_csUil);
        link.MinimapInvalidate(minimapBox);
    }
    // Runs with neither lock held by Build.
    RunPendingCallbacks();
    YOK::CCriticalSectionGuard guard(s_csUil);
    // Cleared after every build that passes the frame check, even one that rebuilt nothing.
    s_placementBuilt = false;
}

void UIL::Render()
{
    // The full-screen movie first, outside the lock: it may raise script callbacks.
    BinkPlayer::Render();
    // The four steps run in order under one lock, so Build cannot change the lists partway
    // through.
    YOK::CCriticalSectionGuard guard(s_csUil);
    BuildImagePlacement();
    CheckAnimations();
    BuildVertexes();
    DrawClusters();
}

// The size of render target 0 as a box from (0,0), with z unset.
YOK::Box UIL::GetScreenSize()
{
    int width = 0, height = 0;
    RenderDevice::GetRenderTargetDims(0, width, height);
    return UnsetZBox(0, 0, width, height);
}

void UIL::SetClip()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    s_currentClip = GetScreenSize();
}

void UIL::SetClip(const YOK::Box& clip)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    s_currentClip = clip;
}

void UIL::Invalidate()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    s_invalidate = true;
}

void UIL::EnableInvalidate(bool enable)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    s_invalidate_enabled = enable;
}

// Callers already hold s_csUil, and Queue does not take it itself.
void UIL::Queue(Item& item)
{
    item.clip = s_currentClip;
    item.transition = s_currentTransition;
    item.blendItem = -1;
    const bool textured = item.kind == Item::KindImage || item.kind == Item::KindTexture ||
                          item.kind == Item::KindMovie || item.kind == Item::KindText;
    // Text keeps its box relative to s_mapSrcPos: a destination of (100,50)-(200,70) with
    // s_mapSrcPos (100,50) maps over (0,0)-(100,20).
    if (textured && !s_secTexName.empty())
    {
        // The box the second texture is mapped over: text maps relative to the text's own box; a stretched
        // second texture follows the source (movies always), otherwise the destination.
        YOK::Box box = item.dst;
        if (item.kind == Item::KindText)
        {
            box.min.x -= s_mapSrcPos.x;
            box.max.x -= s_mapSrcPos.x;
            box.min.y -= s_mapSrcPos.y;
            box.max.y -= s_mapSrcPos.y;
        }
        else if (item.kind == Item::KindMovie || s_secTexStretch)
            box = item.src;
        // Stores the blend item's index; items without a second texture keep -1.
        item.blendItem =
            InsertSecondItem(s_secTexName.c_str(), s_secTexSrc, box, s_secTexAngle, long(s_secTexAnim));
    }
    s_items.push_back(item);
    s_itemsDirty = true;
    // A second texture serves the next textured draw: movies and solid draws switch it off.
    if (item.kind == Item::KindMovie || item.kind == Item::KindSolidRect || item.kind == Item::KindTriangle ||
        item.kind == Item::KindLine || item.kind == Item::KindDottedLine)
        SecondTextureOff();
}

void UIL::SecondTextureOff()
{
    SetSecondTexture(nullptr, UnsetZBox(0, 0, 0, 0), true, true, 0, nullptr);
}

void UIL::DrawImage(uint64_t index, const YOK::Box& dst, const YOK::Box& src, uint32_t color, uint8_t desat,
                    float angle, AnimateParams* anim, const RenderSyncData& sync)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    // An out-of-range index queues nothing.
    if (index >= s_imageDescs.size())
        return;
    const ImageDesc& image = s_imageDescs[index];
    Item item;
    item.kind = Item::KindImage;
    item.index = index;
    item.dst = dst;
    // An inverted source (for example min.x 40, max.x 10), or one that SameXY reports as
    // degenerate, falls back to the whole image, (0,0)-(width,height).
    const bool inverted = src.min.x > src.max.x || src.min.y > src.max.y ||
                          (src.min.HasZ() && src.max.z < src.min.z);
    item.src = inverted || src.min.SameXY(src.max) ? UnsetZBox(0, 0, image.width, image.height) : src;
    item.color = color;
    item.desaturation = desat;
    item.angle = angle;
    // The parameters are copied into s_animParams, and the item keeps their index, or -1 when
    // there are none.
    item.animation = anim != nullptr ? InsertAnimation(*anim) : -1;
    // An invalid sync leaves the item's default sync data in place.
    if (sync.valid)
        item.sync = sync;
    Queue(item);
}

void UIL::DrawImage(const char* name, const YOK::Box& dst, const YOK::Box& src, uint32_t color, uint8_t desat,
                    float angle, AnimateParams* anim, const RenderSyncData& sync)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    if (name == nullptr)
        return;
    const int id = GetUILLink().FindTextureID(name);
    // A name the link knows as a texture, combined with a degenerate source, is drawn as a
    // whole-texture item instead of an atlas image.
    if (id != -1 && src.min.SameXY(src.max))
    {
        DrawTexture(unsigned(id), dst, color, desat, angle, anim);
        // Both paths switch the second texture off after one draw. A null or unknown name returns
        // before this and leaves the second texture as it was.
        SecondTextureOff();
        return;
    }
    const int64_t index = FindImageIdx(name);
    if (index < 0)
        return;
    DrawImage(uint64_t(index), dst, src, color, desat, angle, anim, sync);
    SecondTextureOff();
}

void UIL::DrawTexture(unsigned id, YOK::Box dst, uint32_t color, uint8_t desat, float angle, AnimateParams* anim)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    Item item;
    item.kind = Item::KindTexture;
    item.textureId = int32_t(id);
    item.dst = dst;
    // A zero source box; the texture's frame is worked out later from the id.
    item.src = UnsetZBox(0, 0, 0, 0);
    item.color = color;
    item.desaturation = desat;
    item.angle = angle;
    item.animation = anim != nullptr ? InsertAnimation(*anim) : -1;
    Queue(item);
}

void UIL::DrawSolidRect(const YOK::Box& box, uint32_t color, uint8_t desat)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    Item item;
    item.kind = Item::KindSolidRect;
    item.dst = box;
    item.color = color;
    item.desaturation = desat;
    Queue(item);
}

void UIL::DrawLineRect(const YOK::Box& box, int t, uint32_t color, uint8_t desat)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    // Draws four solid strips of thickness t inside the box. For (0,0)-(100,50) with t 2, these
    // are (0,0)-(100,2), (0,48)-(100,50), (0,0)-(2,50) and (98,0)-(100,50); the corners overlap.
    const int x1 = box.min.x, y1 = box.min.y, x2 = box.max.x, y2 = box.max.y;
    DrawSolidRect(UnsetZBox(x1, y1, x2, y1 + t), color, desat);
    DrawSolidRect(UnsetZBox(x1, y2 - t, x2, y2), color, desat);
    DrawSolidRect(UnsetZBox(x1, y1, x1 + t, y2), color, desat);
    DrawSolidRect(UnsetZBox(x2 - t, y1, x2, y2), color, desat);
}

void UIL::DrawLine(const YOK::Point& a, const YOK::Point& b, uint32_t color, uint8_t desat, bool dotted)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    Item item;
    item.kind = dotted ? Item::KindDottedLine : Item::KindLine;
    // The endpoints are stored as given in the box corners and are not sorted.
    item.dst = {a, b};
    item.color = color;
    item.desaturation = desat;
    Queue(item);
}

void UIL::DrawSolidTriangle(const YOK::Point& a, const YOK::Point& b, const YOK::Point& c, uint32_t color,
                            uint8_t desat)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    Item item;
    item.kind = Item::KindTriangle;
    // The three corners are packed into two boxes: a and b in dst, and c in both corners of src.
    item.dst = {a, b};
    item.src = {c, c};
    item.color = color;
    item.desaturation = desat;
    Queue(item);
}

void UIL::DrawMinimap(const YOK::Box& dst, int maskId, float angle)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    Item item;
    item.kind = Item::KindMinimap;
    item.dst = dst;
    // The mask id travels in textureId. A minimap item neither uses nor switches off the second
    // texture.
    item.textureId = maskId;
    item.angle = angle;
    Queue(item);
}

} // namespace QV
