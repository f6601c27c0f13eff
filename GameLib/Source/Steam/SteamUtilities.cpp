/*
 * Wraps the brume linkage library for the Steam storefront. InitLinkage chooses a linkage and, for
 * linkage 4, loads the library and starts the Steam API with timed retries. InitFakeSettings fills
 * a game-settings record for the other linkages, and SetupCallbacks registers the optional
 * overlay, screenshot and location handlers. The remaining functions read the app id, account id,
 * language names, user data folder and Big Picture state. Overlay visibility lives in an atomic
 * that the overlay callback writes; the retry delay is an atomic that tests can shorten.
 */
#include "Steam/SteamUtilities.h"

#include "Application/CLanguageSupportManager.h"
#include "Application/CVodirInfo.h"
#include "Device/Vodir3DDevice.h"
#include "Images/CImage.h"
#include "Online/CVodirNetManager.h"
#include "Files/CFileUtilities.h"
#include "System/CBrixEnvironment.h"
#include "System/CVodirLocation.h"

#include "NFileUtilities.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <thread>

namespace
{
// Written by the overlay callback and read by IsOverlayActivated, hence atomic.
std::atomic<bool> sSteamUtilitiesOverlayActive{false};
std::atomic<double> gRetryDelay{5.0};

// Retries after the first failed start: with the default 5-second delay, up to 60 seconds of
// waiting.
constexpr int kInitAttempts = 12;
// Supported languages beyond the 25th are not copied into the record.
constexpr size_t kMaxLanguages = 25;

bool IsSteamBuild()
{
    // Both must hold: the build is delivered through Steam and the current linkage is 4.
    return CVodirInfo::Get()->IsDeliveryMethod(kDeliveryMethodSteam) && brume_get_linkage() == 4;
}

bool EnvironmentSaysTenfoot()
{
    const char* tenfoot = std::getenv("SteamTenfoot");
    // Only the exact text "1" counts; "true" or "01" do not.
    return tenfoot != nullptr && std::string(tenfoot) == "1";
}

uint32_t ParseUnsigned(const std::string& text)
{
    unsigned value = 0;
    // Text that does not start with an unsigned number gives 0, which callers treat as absent. For
    // example, "480\n" gives 480 and "abc" gives 0.
    return std::sscanf(text.c_str(), "%u", &value) == 1 ? uint32_t(value) : 0;
}

void CallbackGameOverlayActivated(BrumeGameOverlayActivated_t* event)
{
    if (event != nullptr)
        sSteamUtilitiesOverlayActive = event->active != 0;
}

// The captured frame as 24-bit pixels for the storefront; runs on the thread that delivers the capture.
void CallbackSaveScreenshot(CImage* image)
{
    if (image == nullptr || !image->IsValid())
        return;
    const CImageBuffer& buffer = image->GetImageBuffer();
    // Three bytes per pixel: 1920 by 1080 gives 6,220,800 bytes. The width is widened to size_t
    // before the multiplication.
    const size_t size = size_t(buffer.GetWidth()) * buffer.GetHeight() * 3;
    std::vector<uint8_t> pixels(size);
    // The screenshot is dropped unless the copy fills the whole buffer.
    if (buffer.CopyPixelsToBuffer(kIBPixelFormatR8G8B8, pixels.data(), size, kIBPixelOrderingReversed) != size)
        return;
    brume_SteamScreenshots_WriteScreenshot(pixels.data(), size, int(buffer.GetWidth()), int(buffer.GetHeight()));
}

void CallbackScreenshotRequested()
{
    // Only requests the frame; the write happens in CallbackSaveScreenshot once the device
    // delivers it.
    Vodir3DDevice::RequestScreenshot(CallbackSaveScreenshot);
}
} // namespace

namespace SteamUtilities
{
bool InitLinkage(BrumeLinkage_t kind)
{
    brume_init();
    const BrumeLinkage_t linkage = brume_set_linkage(kind);
    // If the library grants a linkage other than 4, success means it granted the one asked for,
    // and no Steam start is tried.
    if (linkage != 4)
        return linkage == kind;

    // Sets 4 again explicitly and gives up if it does not stay.
    if (brume_set_linkage(4) != 4)
        return false;
    bool result = false;
    if (brume_dlopen() != 0)
    {
        result = brume_SteamAPI_Init() != 0;
        // Retries only when the first start failed and the client reports it is not running. A
        // failure while the client is running gives false with no waiting.
        if (!result && brume_SteamAPI_IsSteamRunning() == 0)
            for (int attempt = 0; attempt < kInitAttempts && !result; attempt++)
            {
                std::this_thread::sleep_for(std::chrono::duration<double>(gRetryDelay.load()));
                result = brume_SteamAPI_Init() != 0;
            }
    }
    // Runs even when the start failed. The library's answer decides when it gives one; only then
    // does an inherited SteamTenfoot variable decide. The result is written back so later
    // environment reads see it.
    if (IsSteamBuild())
    {
        bool mode = false;
        const bool answered = brume_SteamUtils_IsSteamInBigPictureMode(&mode) != 0;
        if ((answered && mode) || (!answered && EnvironmentSaysTenfoot()))
            CBrixEnvironment::SetEnvironment("SteamTenfoot", "1");
    }
    return result;
}

int InitFakeSettings(const SteamUtilitiesInit_t& init)
{
    const BrumeLinkage_t linkage = brume_get_linkage();
    // Linkages 4 and 0 get no record; 1 is returned at once.
    if (linkage == 4 || linkage == 0)
        return 1;
    BrumeGameSettings_t record;
    // Defaults come first, so fields not set below keep the library's values.
    brume_gamesettings_init(&record);
    record.appId = GetAppId();
    // A language missing from the table yields null, which is stored as is.
    record.language = GetSteamLanguage(init.language);
    const std::vector<ISOLanguage> languages = CLanguageSupportManager::GetInstance()->GetAllLanguages();
    for (size_t i = 0; i < languages.size() && i < kMaxLanguages; i++)
        record.supportedLanguages[i] = GetSteamLanguage(languages[i]);
    record.data1 = init.data1;
    record.data2 = init.data2;
    // Only linkage 1 is handed the network manager's overlay handler.
    record.overlayHandler =
        linkage == 1 ? reinterpret_cast<void*>(&CVodirNetManager::HandleOverlayEvent) : nullptr;
    record.flag = init.flag ? 1 : 0;
    return brume_set_gamesettings(&record);
}

bool SetupCallbacks(const SteamUtilitiesCallbacks_t& callbacks)
{
    // Each registration is optional and independent; the function gives true whatever was chosen.
    if (callbacks.registerLocationProvider)
        CVodirLocation::Get().RegisterLocationProvider(SteamLocationProvider);
    if (callbacks.registerOverlayActivated)
        brume_SteamAPI_RegisterCallback_GameOverlayActivated(CallbackGameOverlayActivated);
    if (callbacks.hookScreenshots)
    {
        // Screenshots are hooked, so a request reaches CallbackScreenshotRequested and the game
        // supplies the image itself.
        brume_SteamScreenshots_HookScreenshots(true);
        brume_SteamAPI_RegisterCallback_ScreenshotRequested(CallbackScreenshotRequested);
    }
    return true;
}

void ShutdownBrume()
{
    brume_shutdown();
}

uint32_t GetAppId()
{
    // Sources in order: the SteamAppId variable, then steam_appid.txt beside the program binary,
    // then the app id from CVodirInfo. A source that parses to 0 is passed over; for example,
    // SteamAppId="abc" falls through to the file.
    if (const char* variable = std::getenv("SteamAppId"))
        if (const uint32_t id = ParseUnsigned(variable); id != 0)
            return id;
    const NFile binary = CFileUtilities::GetProgramBinary();
    if (binary.IsValid())
    {
        const NFile file = binary.GetParent().GetChild("steam_appid.txt");
        if (file.IsFile())
            if (const uint32_t id = ParseUnsigned(NFileUtilities::GetFileText(file).GetStdString()); id != 0)
                return id;
    }
    // The last source is returned even when it parses to 0.
    return ParseUnsigned(CVodirInfo::Get()->GetAppID().GetStdString());
}

uint32_t GetAccountId()
{
    uint64_t id = 0;
    // A failed query gives 0 rather than whatever was written into id.
    if (brume_SteamUser_GetSteamID(&id) == 0)
        id = 0;
    // Keeps the low 32 bits of the 64-bit Steam id.
    return uint32_t(id & 0xFFFFFFFFu);
}

const char* GetSteamLanguage(ISOLanguage language)
{
    struct Entry
    {
        int32_t language;
        const char* name;
    };
    static constexpr Entry kNames[] = {
        {1, "english"},     {2, "english"},     {3, "schinese"},     {4, "tchinese"},   {9, "arabic"},
        {15, "bulgarian"},  {23, "czech"},      {25, "danish"},      {26, "german"},    {28, "greek"},
        {30, "spanish"},    {34, "finnish"},    {37, "french"},      {48, "hungarian"}, {55, "italian"},
        {57, "japanese"},   {64, "koreana"},    {85, "dutch"},       {86, "norwegian"}, {91, "polish"},
        {93, "portuguese"}, {97, "romanian"},   {98, "russian"},     {115, "swedish"},  {120, "thai"},
        {126, "turkish"},   {131, "ukrainian"}, {134, "vietnamese"}, {141, "chinese"},  {143, "spanish"},
        {144, "brazilian"}, {145, "latam"},
    };
    // Linear search with the first match winning; several codes share one name, and an unlisted
    // code gives null.
    for (const Entry& entry : kNames)
        if (entry.language == language)
            return entry.name;
    return nullptr;
}

std::string GetUserDataFolder()
{
    // Zeroed, with one byte held back, so the text stays terminated even if the call fills the
    // space it is given.
    char buffer[1024] = {};
    brume_SteamUser_GetUserDataFolder(buffer, sizeof(buffer) - 1);
    return std::string(buffer);
}

bool IsLaunchedFromBigPicture()
{
    if (!IsSteamBuild())
        return false;
    bool mode = false;
    // Same order as InitLinkage: the library's answer first, the environment only when it gives
    // none.
    if (brume_SteamUtils_IsSteamInBigPictureMode(&mode) != 0)
        return mode;
    return EnvironmentSaysTenfoot();
}

bool IsOverlayActivated()
{
    // False outside Steam builds, whatever the callback last recorded.
    return IsSteamBuild() && sSteamUtilitiesOverlayActive.load();
}

void ToggleOverlay()
{
    brume_SteamFriends_ActivateGameOverlay("Friends");
}

bool SteamLocationProvider(NString& region)
{
    const char* country = brume_SteamUtils_GetIPCountry();
    // A null or empty country gives false and leaves region unchanged.
    if (country == nullptr || *country == 0)
        return false;
    region = NString(country);
    return true;
}

void SetInitRetryDelayForTesting(double seconds)
{
    // Takes effect for the retries of later InitLinkage calls.
    gRetryDelay = seconds;
}
} // namespace SteamUtilities
