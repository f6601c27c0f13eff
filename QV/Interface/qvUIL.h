#pragma once

// The renderer's 2D drawing layer under the script interface. Draw operations queue items into one shared list;
// the game-state thread rebuilds the list once per engine frame (Build) by running the registered layers, and
// the render thread places images into the atlas, builds vertices and draws (Render). One recursive lock,
// s_csUil, guards everything; the script-and-game-state lock is always taken before it.

#include "qvUILText.h"
#include "qvUILTypes.h"
#include "reShader.h"
#include "reTreePack.h"
#include "reVertexBuffer.h"

#include "crSync.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV
{

class IFontFace;

class IUILRenderer
{
  public:
    virtual void Render() = 0;
    virtual ~IUILRenderer() = default;
};

class UIL
{
  public:
    using Item = UILItem;
    using Vertex = UILVertex;
    using Cluster = UILCluster;
    using AnimateParams = UILAnimateParams;
    using TransitionParams = UILTransitionParams;
    using BlendItem = UILBlendItem;

    struct ImageDesc
    {
        std::string name;
        int32_t width = 0;
        int32_t height = 0;
        int64_t slot = -1;
        IDirect3DTexture9* texture = nullptr;
        std::vector<uint8_t> fileData; // held from lookup until the pixels are placed
        int32_t area = 0;
        bool big = false;
        bool ownTexture = false;
    };

    // Life cycle (render engine).
    static bool Init();
    static void Done();
    static void RegisterRenderer(IUILRenderer* renderer, int priority);

    // Per frame.
    static void Build();
    static void Render();

    static YOK::Box GetScreenSize();
    static void SetClip();
    static void SetClip(const YOK::Box& clip);
    static void Invalidate();
    static void EnableInvalidate(bool enable);
    static void SetColor(uint32_t color) { s_currentColor = color; }

    // Draw operations.
    static void DrawImage(uint64_t index, const YOK::Box& dst, const YOK::Box& src, uint32_t color, uint8_t desat,
                          float angle, AnimateParams* anim, const RenderSyncData& sync);
    static void DrawImage(const char* name, const YOK::Box& dst, const YOK::Box& src, uint32_t color,
                          uint8_t desat, float angle, AnimateParams* anim, const RenderSyncData& sync);
    static void DrawTexture(unsigned id, YOK::Box dst, uint32_t color, uint8_t desat, float angle,
                            AnimateParams* anim);
    static void DrawSolidRect(const YOK::Box& box, uint32_t color, uint8_t desat);
    static void DrawLineRect(const YOK::Box& box, int thickness, uint32_t color, uint8_t desat);
    static void DrawLine(const YOK::Point& a, const YOK::Point& b, uint32_t color, uint8_t desat, bool dotted);
    static void DrawSolidTriangle(const YOK::Point& a, const YOK::Point& b, const YOK::Point& c, uint32_t color,
                                  uint8_t desat);
    static void DrawMinimap(const YOK::Box& dst, int maskId, float angle);
    static void DrawHRect(const YOK::Box&, bool) {}
    static void DrawSVRect(const YOK::Box&, int, float) {}

    // Fonts (the font registry): ids stay stable until the registry is cleared; unknown ids have no face.
    static unsigned GetFontID(const char* description);
    static IFontFace* GetFontFace(const char* description);
    static IFontFace* GetFontFace(unsigned id);
    static std::string GetFontDescription(unsigned id);

    // Text (cached bitmaps, one per word, font and effect).
    using TextDesc = UILTextDesc;
    static void DrawTextA(const char* text, const YOK::Box& box, unsigned font, uint32_t color, uint8_t desat,
                          float angle, YOK::Box* shadowOffset, uint32_t shadowColor, AnimateParams* anim,
                          const RenderSyncData& sync);
    static void DrawTextExA(const char* text, const YOK::Box& box, unsigned font, uint32_t color, ETextDrawMode mode,
                            uint32_t effectColor, int param, YOK::Point direction, uint8_t desat, float angle,
                            AnimateParams* anim);
    static YOK::Box MeasureText(const char* text, unsigned font, unsigned* extra);
    static int GetTextCacheUsage() { return 0; }
    static int64_t FindText(const std::string& text, unsigned font, ETextDrawMode mode, int a, int b);
    static void PushText(int64_t index, const YOK::Box& box, int x, int advance, int height, uint32_t color,
                         uint8_t desat, float angle, const YOK::Box* offset, AnimateParams* anim,
                         const RenderSyncData& sync);
    static bool InsertText(uint64_t index, bool allowOwnTexture);
    static void RasterizeText(TextDesc& text);
    // Placement: new texts into free atlas space (false when one does not fit), every used text again after
    // a rebuild (dropping the unused ones), then the pixels of texts that need them.
    static bool PlaceNewTexts();
    static void PlaceTextsAfterRebuild();
    // After a rebuild: kept texts take their pixels from the old atlas pixels at their old rectangles.
    static void CopyKeptTexts(const std::vector<YOK::Box>& oldRects, const uint8_t* oldPixels, int oldPitch);
    static void RasterizePendingTexts();
    static void ClearTexts();
    static std::vector<TextDesc> s_textDescs;
    static std::unordered_map<std::string, uint64_t> s_textIndex;
    static uint64_t s_placedTexts;
    static YOK::Point s_mapSrcPos, s_mapSrcSize;

    // Frames, second textures, the minimap mask and the drawing state.
    static void DrawFrame(const char* image, const YOK::Box& dst, const YOK::Box& centre, bool stretch, bool hollow);
    static void DrawFrameTS(const char* image, const YOK::Box& dst, const YOK::Box& src, unsigned rows,
                            unsigned columns);
    static YOK::Box GetCenterRectangle(const char* image);
    static void SetCenterRectanglesLoaded();
    static void ResetCenterRectangles(); // empties the cache and clears the loaded mark
    static void SetSecondTexture(const char* name, const YOK::Box& src, bool stretch, bool clamp, float angle,
                                 AnimateParams* anim);
    static void SecondTextureOff(); // SetSecondTexture with no name
    static int64_t InsertSecondItem(const char* name, const YOK::Box& src, const YOK::Box& dst, float angle,
                                    long anim);
    static YOK::Box DefaultMap(const YOK::Box& dst, const YOK::Point& from, const YOK::Point& to);
    static void DrawMinimap(const YOK::Box& box, float angle);
    static void SetMinimapMask(const char* texture);
    static void DrawTextA(const char* text, const YOK::Box& box, const char* font, uint32_t color, uint8_t desat,
                          float angle, YOK::Box* shadowOffset, uint32_t shadowColor, AnimateParams* anim,
                          const RenderSyncData& sync);
    static void DrawTextExA(const char* text, const YOK::Box& box, const char* font, uint32_t color,
                            ETextDrawMode mode, uint32_t effectColor, int param, YOK::Point direction, uint8_t desat,
                            float angle, AnimateParams* anim);
    static YOK::Box MeasureText(const char* text, const char* font, unsigned* extra);
    static void SetClipRect(const YOK::Box& clip);
    static YOK::Box GetClipRect() { return s_currentClip; }
    static void SetFont(unsigned id);
    static void SetFont(const char* description);
    static std::string GetFont();
    static uint32_t GetColor() { return s_currentColor; }
    static void SetDesaturation(uint8_t desat) { s_currentDesaturation = desat; }
    static uint8_t GetDesaturation() { return s_currentDesaturation; }
    static YOK::Box GetSafeArea();
    static int32_t s_minimapMaskTex;
    static std::string s_secTexName;
    static YOK::Box s_secTexSrc;
    static bool s_secTexStretch, s_secTexClamp;
    static float s_secTexAngle;
    static int64_t s_secTexAnim;
    static YOK::Box (*s_mapFunc)(const YOK::Box&, const YOK::Point&, const YOK::Point&);

    // In-interface movies: a movie item drawn from the wrapper's plane textures.
    static void BinkDraw(BinkWrapper* movie, const YOK::Box& box, uint32_t color, uint8_t desat);

    // Images and the atlas.
    static int64_t FindImageIdx(const char* name);
    static bool LoadFile(const char* path, std::vector<uint8_t>& data);
    static bool ImageExists(const char* name);
    static bool IsImagePresent(const char* name);
    static YOK::Box MeasureImage(const char* name);
    static bool RefetchImage(const char* oldName, const char* newName);
    static void ClearImageCache();
    static int GetImageCacheUsage();
    static void BuildImagePlacement();

    // Vertices.
    static void BuildVertexes();
    static bool EmitTextureClusterVertices(Cluster& cluster, const BlendItem* blend, std::vector<Vertex>& out,
                                           const Vertex& prototype);
    static bool ClipLineByRect(float& ax, float& ay, float& bx, float& by, const YOK::Box& clip);
    // The second texture's coordinates, rotation (radians) and aspect; white texels without a blend item.
    static void GetSecondTextureUV(const BlendItem* blend, float& uMin, float& vMin, float& uMax, float& vMax,
                                   float& angle, float& aspect, float atlasTexelU, float atlasTexelV);

    // Transitions and animations.
    static int64_t InsertAnimation(const AnimateParams& params);
    static uint32_t CheckAnimations();
    static void GetTextureFrame(const Item& item, int width, int height, YOK::Box& box);
    static void GetTextureFrame(const BlendItem& blend, int width, int height, YOK::Box& box);
    static unsigned CreateTransition(TransitionParams* params);
    static void SetTransition(unsigned id);
    static void CancelTransition(unsigned id);
    static void ChangeTransition(unsigned id, TransitionParams* params);
    static void PauseTransition(unsigned id);
    static void ResumeTransition(unsigned id);
    static bool GetTransitionRect(unsigned id, unsigned time, YOK::Box& out);
    static bool IsTransitionFinished(unsigned id);
    static unsigned CountFreeTransitions();
    static const TransitionParams* GetTransition(unsigned id);
    static void InitTransitions();
    static void DoneTransitions();
    static void CheckTransitions();
    static void InterpolateTransition(YOK::Box& box, YOK::Box& clip, uint32_t& colour, uint8_t& desat,
                                      float& angle, YOK::Point& rotCentre, TransitionParams* transition);
    static void InterpolateTransition(YOK::Box& box, float& angle2, TransitionParams* transition);

    // The lock and the shared state.
    static YOK::CCriticalSection s_csUil;
    static std::vector<Item> s_items;
    static std::vector<BlendItem> s_blendItems;
    static std::vector<AnimateParams> s_animParams;
    static std::vector<Cluster> s_clusters;
    static std::vector<Vertex> s_vertices;
    static std::vector<std::vector<std::unique_ptr<IUILRenderer>>> s_layers;
    static uint32_t s_currentColor;
    static uint8_t s_currentDesaturation;
    static unsigned s_currentDefaultFont;
    static YOK::Box s_currentClip;
    static TransitionParams* s_currentTransition;
    static bool s_itemsDirty;
    static bool s_invalidate;
    static bool s_invalidate_enabled;
    static bool s_placementBuilt;
    static int64_t s_lastFrameBuilt;

    // Images and atlas.
    static std::vector<ImageDesc> s_imageDescs;
    static std::unordered_map<std::string, uint64_t> s_imageIndex;
    static int s_uiTextureWidth, s_uiTextureHeight;
    static int s_bigImageWidth, s_bigImageHeight;
    static IDirect3DTexture9* s_atlasTexture;
    static IDirect3DTexture9* s_stagingTexture;
    static IDirect3DTexture9* s_decodeTexture;
    static std::unique_ptr<TreePack> s_treePack;
    static uint64_t s_placedImages;
    static int64_t s_idxWhite4x4;

    // Vertices.
    static VertexBuffer s_vertexBuffer;
    static uint64_t s_uploadedVertices;

    // The draw pass.
    static IDirect3DVertexDeclaration9* s_vertexDecl;
    static YOK::RCPtr<Shader> s_uilShader;

    // Transition callbacks waiting for a build under the script lock.
    static size_t CountPendingCallbacks();

  private:
    static void Queue(Item& item);
    static void TextureFrame(int64_t animation, const YOK::Box& src, int width, int height, YOK::Box& box);
    static void RunPendingCallbacks();
    static void DrawClusters();
    static void DrawCluster(const Cluster& cluster);
    static bool InitEffect();
    static void DoneEffect();
    static void ResetLists();
    static void DeviceCleaner();
    static void InsertBigImage(ImageDesc& image);
    static IDirect3DTexture9* MakeOwnTexture(ImageDesc& image);
};

} // namespace QV
