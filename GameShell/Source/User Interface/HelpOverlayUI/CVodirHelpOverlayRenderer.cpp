/*
 * Renders a help page to an image through a hidden web view, backed by a disk cache. RenderOverlay
 * checks the id, file and draw size, stores the completion and sets the style variables, then
 * tries the alternate cache and then the local one. On a hit the cached PNG is returned; otherwise
 * the page is rendered and OnWebRender saves it, resets the property manager and delivers the
 * image through the completion taken under mCompletionLock. An entry is a file state (page kind,
 * page MD5, Shared folder digest, static property state), a request state (that plus id, draw size
 * and dynamic state) and a PNG, and a hit needs the regenerated request to equal the stored one.
 */
#include "User Interface/HelpOverlayUI/CVodirHelpOverlayRenderer.h"

#include "User Interface/HelpOverlayUI/HelpOverlayPropertyManager.h"
#include "User Interface/VariableStyleHandler.h"

#include "Analytics/CVodirAnalyticsEvent.h"
#include "Device/Vodir3DDevice.h"
#include "Files/CVodirBundle.h"
#include "Game/CVodirGame.h"
#include "Controllers/CVodirGameWindowController.h"
#include "Game/CVodirGameProperties.h"
#include "Images/CImage.h"
#include "WebView/CVodirWebViewRenderToImage.h"

#include "NJSONEncoder.h"
#include "NThreadPool.h"
#include "dtMD5.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

// Registry switches, read once in the constructor, for the cache and for its debug archiving.
const NString kRegValueEnableHelpOverlayCache = "EnableHelpOverlayCache";
const NString kRegValueDebugHelpOverlayCache = "DebugHelpOverlayCache";

namespace
{
const char kCacheFolder[] = "HelpOverlayImageCache";
const char kFileStateSuffix[] = ".cache.file.json";
const char kRequestSuffix[] = ".cache.request.json";
const char kImageSuffix[] = ".cache.png";
const char kScreenshotSuffix[] = ".screenshot.png";
const char kEventMiss[] = "Vodir.GameShell.HelpOverlayRendererCache.Miss";
const char kEventCorrupt[] = "Vodir.GameShell.HelpOverlayRendererCache.Corrupt";
const char kEventInvalid[] = "Vodir.GameShell.HelpOverlayRendererCache.Invalid";
// Ids longer than this are keyed by their MD5 hex instead.
constexpr NIndex kMaxPlainKeyLength = 100;

std::mutex gSharedLock;
NString gSharedFolderMD5Hash; // guarded by gSharedLock
NFile gAlternateCache;        // guarded by gSharedLock

// Feeds the bytes in pieces of at most 1 << 30, so each length fits the uint32_t passed to Update;
// 2.5 GiB goes in as 1, 1 and 0.5 GiB.
void Digest(YOK::MD5Hash& hash, const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (size > 0)
    {
        const uint32_t chunk = uint32_t(std::min<size_t>(size, 1u << 30));
        hash.Update(bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
}

NString HexMD5(const void* data, size_t size)
{
    YOK::MD5Hash hash;
    Digest(hash, data, size);
    hash.Finalize();
    return NString(hash.GetStringHash());
}

// D = MD5(D + bytes); no bytes leave D as it is.
void Chain(unsigned char (&digest)[16], const void* data, size_t size)
{
    if (size == 0)
        return;
    YOK::MD5Hash hash;
    Digest(hash, digest, sizeof(digest));
    Digest(hash, data, size);
    hash.Finalize();
    std::memcpy(digest, hash.GetBinaryHash(), sizeof(digest));
}

// Collects every file and folder under `folder`, recursively. The std::set orders them, so the
// digest follows the set's order rather than the order GetChildren lists them.
void Walk(const NFile& folder, std::set<NFile>& entries)
{
    for (const NFile& child : folder.GetChildren())
    {
        entries.insert(child);
        if (child.IsDirectory())
            Walk(child, entries);
    }
}

// The whole file when it exists and holds at most `limit` bytes.
bool ReadBounded(const NFile& file, size_t limit, NData& data)
{
    // The size is checked before reading and again after, in case the file changed in between.
    if (!file.IsValid() || !file.Exists() || file.IsDirectory() || file.GetSize() > limit)
        return false;
    NStatus status = kNoErr;
    data = file.GetData(&status);
    return status == kNoErr && data.GetSize() <= limit;
}

void WriteFile(NFile file, const NData& data)
{
    if (!file.IsValid())
        return;
    // The parent is created first so writes into a new cache folder succeed; errors from both
    // steps are ignored.
    NFile parent = file.GetParent();
    (void)parent.CreateDirectory();
    (void)file.SetData(data);
}

NData JSONData(const NDictionary& state)
{
    return NJSONEncoder::Encode(NVariant(state)).GetData(NStringEncoding::UTF8);
}

// As the state reads back from its file, so that stored and regenerated states compare alike.
NDictionary RoundTrip(const NDictionary& state)
{
    NDictionary decoded;
    // Data that fails to decode gives an empty dictionary.
    CVodirHelpOverlayRenderer::DecodeState(JSONData(state), decoded);
    return decoded;
}

bool SavePNG(const CImage& image, const NFile& file)
{
    NData png;
    if (image.CopyAsPNGData(png, false) != kNoErr)
        return false;
    WriteFile(file, png);
    return true;
}

// Copies by encoding to PNG and decoding again, so a background save can use the copy after the
// caller's image has moved on; null on any failure.
std::unique_ptr<CImage> CopyImage(const CImage& image)
{
    NData png;
    auto copy = std::make_unique<CImage>();
    if (image.CopyAsPNGData(png, false) != kNoErr || !CVodirHelpOverlayRenderer::DecodeImage(png, *copy))
        return nullptr;
    return copy;
}

double ModificationTime(const NFile& file)
{
    // A missing file reports 0.
    return file.Exists() ? double(file.GetModificationTime().GetTime()) : 0.0;
}

// The hidden page view lives in the game's window when there is one.
CVodirWindow* GameWindow()
{
    const CVodirGame* game = CVodirGame::Get();
    const CVodirGameWindowController* controller = game != nullptr ? game->GetWindowController() : nullptr;
    return controller != nullptr ? controller->GetVodirWindow() : nullptr;
}

bool IsZero(float value)
{
    // Values within 16 of the smallest denormal of zero count as zero, so a vanishing draw size is
    // rejected like an exact zero.
    return std::fabs(value) <= 16.0f * std::numeric_limits<float>::denorm_min();
}
} // namespace

CVodirHelpOverlayRenderer::CVodirHelpOverlayRenderer()
    : mCacheEnabled(CVodirGameProperties::Get()->GetRegistryBoolean(kRegValueEnableHelpOverlayCache)),
      mHelpFolder(CVodirBundle(NFile()).GetResource("HelpOverlays", NString())),
      mRenderToImage(std::make_unique<CVodirWebViewRenderToImage>(std::make_unique<HelpOverlayPropertyManager>(),
                                                                  GameWindow())),
      mDrawSize(0.0f, 0.0f), mDebugCache(CVodirGameProperties::Get()->GetRegistryBoolean(kRegValueDebugHelpOverlayCache))
{
    // The Shared digest is computed outside the lock because it reads every file. Two renderers
    // may both compute it; only the first result stored is kept.
    bool empty;
    {
        std::lock_guard<std::mutex> hold(gSharedLock);
        empty = gSharedFolderMD5Hash.IsEmpty();
    }
    if (empty)
    {
        const NString digest = GetOverlaySharedFolderMD5();
        std::lock_guard<std::mutex> hold(gSharedLock);
        if (gSharedFolderMD5Hash.IsEmpty())
            gSharedFolderMD5Hash = digest;
    }
}

CVodirHelpOverlayRenderer::~CVodirHelpOverlayRenderer()
{
    // Any render in flight is cancelled before the web view is destroyed.
    if (IsOverlayLoading())
        mRenderToImage->CancelRenderFileURL();
    mRenderToImage.reset();
}

HelpOverlayPropertyManager* CVodirHelpOverlayRenderer::GetPropertyManager() const
{
    return static_cast<HelpOverlayPropertyManager*>(mRenderToImage->GetPropManager());
}

void CVodirHelpOverlayRenderer::SetHelpOverlay(const NString& overlayID, const NString& overlayFile)
{
    // Changing the overlay cancels a render in flight.
    if (IsOverlayLoading())
        mRenderToImage->CancelRenderFileURL();
    mOverlayID = overlayID;
    mOverlayFile = overlayFile;
}

void CVodirHelpOverlayRenderer::SetOverlayData(NSizeT<float> size, const NDictionary& data)
{
    if (IsOverlayLoading())
        mRenderToImage->CancelRenderFileURL();
    mDrawSize = size;
    mOverlayData = data;
}

bool CVodirHelpOverlayRenderer::IsOverlayLoading() const
{
    // A render counts as loading while a completion is pending; TakeCompletion clears it.
    StNMutex hold(mCompletionLock);
    return static_cast<bool>(mPendingCompletion);
}

void CVodirHelpOverlayRenderer::CancelRenderOverlay()
{
    mRenderToImage->CancelRenderFileURL();
}

void CVodirHelpOverlayRenderer::BeginPrewarmWebView()
{
    mRenderToImage->BeginPrewarmWebView();
}

void CVodirHelpOverlayRenderer::EndPrewarmWebView()
{
    mRenderToImage->EndPrewarmWebView();
}

void CVodirHelpOverlayRenderer::ClearCache()
{
    NFile folder = GetLocalCacheFolder();
    // Only the local folder's contents are deleted; the alternate cache is left alone.
    if (folder.IsValid() && folder.Exists())
        (void)folder.DeleteContents();
}

NFile CVodirHelpOverlayRenderer::GetLocalCacheFolder()
{
    // An invalid preferences folder yields an invalid file, which callers check.
    const NFile cache = CVodirGame::GetGamePreferences(kCacheFolderName, true);
    return cache.IsValid() ? cache.GetChild(kCacheFolder) : NFile();
}

void CVodirHelpOverlayRenderer::SetAlternateCache(const NFile& folder)
{
    std::lock_guard<std::mutex> hold(gSharedLock);
    gAlternateCache = folder;
}

void CVodirHelpOverlayRenderer::ResetSharedFolderDigestForTesting()
{
    std::lock_guard<std::mutex> hold(gSharedLock);
    gSharedFolderMD5Hash = NString();
}

NFile CVodirHelpOverlayRenderer::GetOverlayFile() const
{
    // An overlay file "Controls" maps to "Controls.html" in the help folder; an empty name gives
    // an invalid file.
    return mOverlayFile.IsEmpty() ? NFile() : mHelpFolder.GetChild(mOverlayFile + ".html");
}

NString CVodirHelpOverlayRenderer::GetCacheKey() const
{
    // A 40-character id is used as it is; a 150-character id is replaced by its MD5 hex.
    if (mOverlayID.GetLength() <= kMaxPlainKeyLength)
        return mOverlayID;
    return HexMD5(mOverlayID.GetUTF8(), mOverlayID.GetUTF8Size());
}

NFile CVodirHelpOverlayRenderer::EntryFile(const NFile& folder, const NString& suffix) const
{
    return folder.GetChild(GetCacheKey() + suffix);
}

NFile CVodirHelpOverlayRenderer::FileStateFile(const NFile& folder) const
{
    // The file state is named after the overlay file, not the id, so every id that uses one page
    // shares it.
    return folder.GetChild(mOverlayFile + kFileStateSuffix);
}

NString CVodirHelpOverlayRenderer::CacheName(const NFile& folder) const
{
    std::lock_guard<std::mutex> hold(gSharedLock);
    // Only the alternate folder is named by its folder name; any other folder reports "local",
    // which CheckInCache uses to tell the two apart.
    return gAlternateCache.IsValid() && folder == gAlternateCache ? folder.GetName() : NString("local");
}

bool CVodirHelpOverlayRenderer::DecodeState(const NData& data, NDictionary& state)
{
    // Oversized data is rejected before parsing; JSON that is not an object fails and leaves
    // `state` unchanged.
    if (data.GetSize() > kMaxStateFileSize)
        return false;
    const NVariant decoded = NJSONEncoder::Decode(data);
    const NDictionary* object = decoded.GetValue<NDictionary>();
    if (object == nullptr)
        return false;
    state = *object;
    return true;
}

bool CVodirHelpOverlayRenderer::DecodeImage(const NData& data, CImage& image)
{
    // Empty or oversized data is rejected; otherwise the image's previous contents are disposed
    // even if decoding then fails.
    if (data.GetSize() == 0 || data.GetSize() > kMaxImageFileSize)
        return false;
    image.Dispose();
    if (image.CreateFromData(data.GetData(), unsigned(data.GetSize())) != kNoErr)
        return false;
    return image.IsValid();
}

NString CVodirHelpOverlayRenderer::GetOverlaySharedFolderMD5() const
{
    // Starting from 16 zero bytes, each entry in turn chains its path relative to Shared, its size
    // as decimal text (0 for folders), then a file's contents. Without a Shared folder nothing is
    // chained.
    unsigned char digest[16] = {};
    const NFile folder = mHelpFolder.IsValid() ? mHelpFolder.GetChild("Shared") : NFile();
    if (folder.IsValid() && folder.IsDirectory())
    {
        const size_t prefix = folder.GetPathUTF8().size();
        std::set<NFile> entries;
        Walk(folder, entries);
        for (const NFile& entry : entries)
        {
            const std::string& path = entry.GetPathUTF8();
            const std::string relative = path.size() > prefix ? path.substr(prefix) : std::string();
            Chain(digest, relative.data(), relative.size());
            const bool isFolder = entry.IsDirectory();
            const std::string size = std::to_string(isFolder ? 0 : entry.GetSize());
            Chain(digest, size.data(), size.size());
            if (!isFolder)
            {
                const NData contents = entry.GetData();
                Chain(digest, contents.GetData(), contents.GetSize());
            }
        }
    }
    // Two lower-case hex characters per byte, high nibble first: byte 0xA7 becomes "a7".
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest)
    {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return NString(text);
}

void CVodirHelpOverlayRenderer::RenderOverlay(Completion completion)
{
    // A new render replaces the one in flight.
    if (IsOverlayLoading())
        mRenderToImage->CancelRenderFileURL();
    const NFile page = GetOverlayFile();
    // Missing inputs or a zero size fail at once, and the completion is never stored.
    if (mOverlayID.IsEmpty() || mOverlayFile.IsEmpty() || IsZero(mDrawSize.width) || IsZero(mDrawSize.height) ||
        !page.IsValid() || !page.Exists() || page.IsDirectory())
    {
        if (completion)
            completion(false, nullptr);
        return;
    }
    {
        StNMutex hold(mCompletionLock);
        // The completion is stored before the cache check, so both the cache path and the web path
        // deliver through TakeCompletion.
        mPendingCompletion = std::move(completion);
    }
    HelpOverlayPropertyManager* manager = GetPropertyManager();
    // A manager without a VariableStyleHandler skips the style variables.
    if (VariableStyleHandler* style = manager->GetHandler<VariableStyleHandler>())
        style->SetStyleVariables(mOverlayData);

    auto image = std::make_unique<CImage>();
    // With the cache disabled the page is always rendered.
    if (mCacheEnabled && CheckInCaches(*image))
    {
        // The completion is taken and cleared before it runs, so IsOverlayLoading is already false
        // inside it.
        if (Completion pending = TakeCompletion())
            pending(true, std::move(image));
        return;
    }
    image.reset();
    const NString url = NString("file://") + page.GetPath();
    mRenderToImage->RenderFileURL(url, mHelpFolder, mDrawSize,
                                  [this](bool success, std::unique_ptr<CImage> rendered)
                                  { OnWebRender(success, std::move(rendered)); });
}

CVodirHelpOverlayRenderer::Completion CVodirHelpOverlayRenderer::TakeCompletion()
{
    StNMutex hold(mCompletionLock);
    // The member is set to null after the move, since a moved-from std::function is not guaranteed
    // to be empty.
    Completion completion = std::move(mPendingCompletion);
    mPendingCompletion = nullptr;
    return completion;
}

void CVodirHelpOverlayRenderer::OnWebRender(bool success, std::unique_ptr<CImage> image)
{
    // Only successful renders are cached, and before ResetState, because SaveToCache reads the
    // current property state.
    if (success && image != nullptr && mCacheEnabled)
        SaveToCache(*image, mDebugCache);
    GetPropertyManager()->ResetState();
    const bool rendered = success && image != nullptr;
    if (!rendered)
        image.reset();
    if (Completion completion = TakeCompletion())
        completion(rendered, std::move(image));
    mRenderToImage->RestoreId();
}

bool CVodirHelpOverlayRenderer::CheckInCaches(CImage& image)
{
    NFile alternate;
    {
        std::lock_guard<std::mutex> hold(gSharedLock);
        alternate = gAlternateCache;
    }
    // The alternate cache is tried first; the local cache is consulted only when it misses.
    if (alternate.IsValid() && alternate.Exists() && CheckInCache(alternate, image, mDebugCache))
        return true;
    const NFile local = GetLocalCacheFolder();
    return local.IsValid() && local.Exists() && CheckInCache(local, image, mDebugCache);
}

bool CVodirHelpOverlayRenderer::CheckInCache(const NFile& folder, CImage& image, bool debug)
{
    const NFile fileStateFile = FileStateFile(folder);
    const NFile requestFile = EntryFile(folder, kRequestSuffix);
    const NFile imageFile = EntryFile(folder, kImageSuffix);
    const NString cacheName = CacheName(folder);
    const bool isAlternate = cacheName != "local";
    const bool fileExists = fileStateFile.IsValid() && fileStateFile.Exists();
    const bool requestExists = requestFile.IsValid() && requestFile.Exists();
    const bool imageExists = imageFile.IsValid() && imageFile.Exists();
    const NString key = GetCacheKey();
    if (!fileExists || !requestExists || !imageExists)
    {
        // Missing parts are reported only for the alternate cache; either cache reports corrupt or
        // invalid entries.
        if (isAlternate)
        {
            CVodirAnalyticsEvent event(kEventMiss);
            event.SetValue("Cache", cacheName);
            event.SetValue("OverlayID", mOverlayID.GetData(NStringEncoding::UTF8));
            event.SetValue("CrunchedOverlayID", key);
            event.SetValue("OverlayFile", mOverlayFile);
            event.SetValue("CachedFileExists", int64_t(fileExists));
            event.SetValue("CachedRequestExists", int64_t(requestExists));
            event.SetValue("CachedImageExists", int64_t(imageExists));
            event.Submit();
        }
        return false;
    }

    NData fileData, requestData;
    NDictionary storedFileState, storedRequest;
    const bool fileRead = ReadBounded(fileStateFile, kMaxStateFileSize, fileData);
    const bool requestRead = ReadBounded(requestFile, kMaxStateFileSize, requestData);
    if (!fileRead || !requestRead || !DecodeState(fileData, storedFileState) ||
        !DecodeState(requestData, storedRequest))
    {
        CVodirAnalyticsEvent event(kEventCorrupt);
        event.SetValue("Cache", cacheName);
        event.SetValue("OverlayID", mOverlayID.GetData(NStringEncoding::UTF8));
        event.SetValue("CrunchedOverlayID", key);
        event.SetValue("OverlayFile", mOverlayFile);
        event.SetValue("CachedFileContents", fileData);
        event.SetValue("CachedRequestContents", requestData);
        event.SetValue("CacheEntryTimestamp", ModificationTime(imageFile));
        event.Submit();
        return false;
    }

    HelpOverlayPropertyManager* manager = GetPropertyManager();
    const NVariant recorded = storedFileState.GetValue("staticPropState");
    const NDictionary* recordedObject = recorded.GetValue<NDictionary>();
    // The recorded static state is applied before the manager's state is read back, and the
    // manager is reset before the comparison.
    manager->ApplyStaticPropertyState(recordedObject != nullptr ? *recordedObject : NDictionary());
    NDictionary staticState, dynamicState;
    manager->GetPropertyState(staticState, dynamicState);
    const NData page = GetOverlayFile().GetData();
    const NString htmlMD5 = HexMD5(page.GetData(), page.GetSize());
    // Both regenerated states go through JSON and back so that they compare like the decoded
    // stored ones.
    const NDictionary fileState = RoundTrip(GenerateFileState(staticState, htmlMD5));
    const NDictionary requestState = RoundTrip(GenerateRequestState(fileState, dynamicState));
    manager->ResetState();

    // Only the request state is compared; the file state sits inside it, so a page, Shared or
    // static change also fails the match. The separate file state test is only reported.
    if (requestState == storedRequest)
    {
        NData imageData;
        // An entry that matches but whose image can't be read or decoded counts as invalid.
        if (ReadBounded(imageFile, kMaxImageFileSize, imageData) && DecodeImage(imageData, image))
            return true;
    }

    CVodirAnalyticsEvent event(kEventInvalid);
    event.SetValue("CachedFileStateInvalid", int64_t(fileState == storedFileState ? 0 : 1));
    event.SetValue("Cache", cacheName);
    event.SetValue("OverlayID", mOverlayID.GetData(NStringEncoding::UTF8));
    event.SetValue("CrunchedOverlayID", key);
    event.SetValue("RequestState", JSONData(requestState));
    event.SetValue("CachedState", requestData);
    event.SetValue("CacheEntryTimestamp", ModificationTime(imageFile));
    event.Submit();
    // In debug, for the local cache only, the stale entry and its screenshot are archived.
    if (debug && !isAlternate)
    {
        const NFile archive = LogDuplicates(folder, key);
        const NFile screenshot = EntryFile(folder, kScreenshotSuffix);
        if (archive.IsValid() && screenshot.IsValid() && screenshot.Exists())
            (void)screenshot.CopyTo(archive.GetChild(screenshot.GetName()));
    }
    return false;
}

NDictionary CVodirHelpOverlayRenderer::GenerateFileState(const NDictionary& staticState, const NString& htmlMD5) const
{
    NString shared;
    {
        std::lock_guard<std::mutex> hold(gSharedLock);
        shared = gSharedFolderMD5Hash;
    }
    return NDictionary{{"kind", mOverlayFile},
                       {"htmlMD5", htmlMD5},
                       {"sharedMD5", shared},
                       {"staticPropState", staticState}};
}

NDictionary CVodirHelpOverlayRenderer::GenerateRequestState(const NDictionary& fileState,
                                                            const NDictionary& dynamicState) const
{
    return NDictionary{{"fileState", fileState},
                       {"id", mOverlayID},
                       {"drawWidth", double(mDrawSize.width)},
                       {"drawHeight", double(mDrawSize.height)},
                       {"dynamicPropState", dynamicState}};
}

void CVodirHelpOverlayRenderer::SaveToCache(const CImage& image, bool debug)
{
    // Writes the file state, then the request state, then the PNG into the local cache under the
    // current key. In debug the PNG is written at once; otherwise a copy is saved on the main
    // thread pool so the caller's image can go on to the completion.
    NDictionary staticState, dynamicState;
    GetPropertyManager()->GetPropertyState(staticState, dynamicState);
    const NFile folder = GetLocalCacheFolder();
    if (!folder.IsValid())
        return;
    const NString key = GetCacheKey();
    const NFile requestFile = EntryFile(folder, kRequestSuffix);
    const NFile imageFile = EntryFile(folder, kImageSuffix);
    const NData page = GetOverlayFile().GetData();
    const NDictionary fileState = GenerateFileState(staticState, HexMD5(page.GetData(), page.GetSize()));
    WriteFile(FileStateFile(folder), JSONData(fileState));
    const NDictionary request = GenerateRequestState(fileState, dynamicState);

    bool changed = false;
    NData previousData;
    NDictionary previous;
    // In debug the new request is compared with the one already stored; a difference means this
    // key was rendered under other state, and the entry is archived.
    if (debug && ReadBounded(requestFile, kMaxStateFileSize, previousData) && DecodeState(previousData, previous))
        changed = !(RoundTrip(request) == previous);
    WriteFile(requestFile, JSONData(request));

    std::vector<NFile> screenshots;
    // A screenshot beside the entry is requested when the renderer's debug flag is set.
    if (mDebugCache)
        screenshots.push_back(EntryFile(folder, kScreenshotSuffix));
    if (debug)
    {
        SavePNG(image, imageFile);
        if (changed)
        {
            const NFile archive = LogDuplicates(folder, key);
            if (archive.IsValid())
                screenshots.push_back(archive.GetChild(key + kScreenshotSuffix));
        }
    }
    else if (std::shared_ptr<CImage> copy = CopyImage(image))
        NThreadPool::GetMain()->Add([copy, imageFile] { SavePNG(*copy, imageFile); });

    if (!screenshots.empty())
        Vodir3DDevice::RequestScreenshot(
            [screenshots](CImage* captured)
            {
                // A failed capture writes nothing; otherwise the same capture is saved to every
                // path.
                if (captured == nullptr)
                    return;
                for (const NFile& file : screenshots)
                    SavePNG(*captured, file);
            });
}

NFile CVodirHelpOverlayRenderer::LogDuplicates(const NFile& folder, const NString& key)
{
    const NFile fileStateFile = FileStateFile(folder);
    const NFile requestFile = EntryFile(folder, kRequestSuffix);
    const NFile imageFile = EntryFile(folder, kImageSuffix);
    // Looks for the first free "<key>.duplicate.N" folder for N below 100000, copies the file
    // state into its annotations and the request and image beside them, and returns it. An invalid
    // file is returned on any copy failure, or as soon as an existing archive already checks valid
    // for the current state, so a known duplicate is not archived twice.
    for (uint32_t n = 0; n < 100000; n++)
    {
        NFile archive = folder.GetChild(key + NString::Format(".duplicate.%u", n));
        if (!archive.IsValid())
            return NFile();
        if (!archive.Exists())
        {
            NFile annotations = archive.GetChild("annotations");
            const bool done = archive.CreateDirectory() == kNoErr && annotations.CreateDirectory() == kNoErr &&
                              fileStateFile.CopyTo(annotations.GetChild(fileStateFile.GetName())) == kNoErr &&
                              requestFile.CopyTo(archive.GetChild(requestFile.GetName())) == kNoErr &&
                              imageFile.CopyTo(archive.GetChild(imageFile.GetName())) == kNoErr;
            return done ? archive : NFile();
        }
        CImage scratch;
        // The check runs without debug, so it never calls back into LogDuplicates.
        if (CheckInCache(archive, scratch, false))
            return NFile();
    }
    return NFile();
}
