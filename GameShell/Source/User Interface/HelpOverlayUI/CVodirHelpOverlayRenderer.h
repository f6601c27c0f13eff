#pragma once

#include "NData.h"
#include "NDictionary.h"
#include "NFile.h"
#include "NGeometry.h"
#include "NMutex.h"
#include "NString.h"

#include <functional>
#include <memory>

class CImage;
class CVodirWebViewRenderToImage;
class HelpOverlayPropertyManager;

extern const NString kRegValueEnableHelpOverlayCache;
extern const NString kRegValueDebugHelpOverlayCache;

// Renders a help page ("HelpOverlays/<file>.html") to an image in a hidden web view. Rendered images are cached
// in "cache/HelpOverlayImageCache" with the page's recorded property use; a lookup replays that use and hits
// only when the page, the shared files, the id, the size and every value the page used are unchanged.
class CVodirHelpOverlayRenderer
{
  public:
    using Completion = std::function<void(bool success, std::unique_ptr<CImage> image)>;

    static constexpr size_t kMaxStateFileSize = 16 * 1024 * 1024;
    static constexpr size_t kMaxImageFileSize = 256 * 1024 * 1024;

    CVodirHelpOverlayRenderer();
    virtual ~CVodirHelpOverlayRenderer();
    CVodirHelpOverlayRenderer(const CVodirHelpOverlayRenderer&) = delete;
    CVodirHelpOverlayRenderer& operator=(const CVodirHelpOverlayRenderer&) = delete;

    void SetHelpOverlay(const NString& overlayID, const NString& overlayFile);
    void SetOverlayData(NSizeT<float> size, const NDictionary& data);
    // The completion runs exactly once: before this returns (failure, cache hit) or later on the main thread.
    void RenderOverlay(Completion completion);
    bool IsOverlayLoading() const;
    void CancelRenderOverlay();
    void BeginPrewarmWebView();
    void EndPrewarmWebView();
    // Empties the local cache folder.
    void ClearCache();

    HelpOverlayPropertyManager* GetPropertyManager() const;
    NFile GetOverlayFile() const;
    // The cache entry's name: the id itself up to 100 characters, else its MD5.
    NString GetCacheKey() const;
    static NFile GetLocalCacheFolder();
    static void SetAlternateCache(const NFile& folder);
    // Forgets the shared-folder digest so the next renderer computes it again.
    static void ResetSharedFolderDigestForTesting();

    // Readers of cache files, bounded by the bytes given: a JSON object, or an image.
    static bool DecodeState(const NData& data, NDictionary& state);
    static bool DecodeImage(const NData& data, CImage& image);

  private:
    NString GetOverlaySharedFolderMD5() const;
    bool CheckInCaches(CImage& image);
    bool CheckInCache(const NFile& folder, CImage& image, bool debug);
    NDictionary GenerateFileState(const NDictionary& staticState, const NString& htmlMD5) const;
    NDictionary GenerateRequestState(const NDictionary& fileState, const NDictionary& dynamicState) const;
    void SaveToCache(const CImage& image, bool debug);
    NFile LogDuplicates(const NFile& folder, const NString& key);
    void OnWebRender(bool success, std::unique_ptr<CImage> image);
    Completion TakeCompletion();
    NFile EntryFile(const NFile& folder, const NString& suffix) const;
    NFile FileStateFile(const NFile& folder) const;
    NString CacheName(const NFile& folder) const;

    bool mCacheEnabled;
    NFile mHelpFolder;
    std::unique_ptr<CVodirWebViewRenderToImage> mRenderToImage;
    Completion mPendingCompletion;
    NString mOverlayID;
    NString mOverlayFile;
    NSizeT<float> mDrawSize;
    NDictionary mOverlayData;
    bool mDebugCache;
    // Guards mPendingCompletion, handed from the calling thread to the main thread.
    mutable NMutex mCompletionLock{3000};
};
