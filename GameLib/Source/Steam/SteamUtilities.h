#pragma once

#include "Strings/ISOLanguage.h"

#include "NString.h"

#include <brume.h>

#include <cstdint>
#include <string>
#include <vector>

// What the initialisation sequence hands the storefront layer.
struct SteamUtilitiesInit_t
{
    ISOLanguage language = kISOLanguageUnknown;
    const void* data1 = nullptr; // property 'achd'
    const void* data2 = nullptr; // property 'idlc'
    bool flag = false;           // property 'stws'
};

struct SteamUtilitiesCallbacks_t
{
    bool registerLocationProvider = false;
    bool registerOverlayActivated = false;
    bool hookScreenshots = false;
};

// The game's layer over the storefront linkage library.
namespace SteamUtilities
{
bool InitLinkage(BrumeLinkage_t kind);
int InitFakeSettings(const SteamUtilitiesInit_t& init);
bool SetupCallbacks(const SteamUtilitiesCallbacks_t& callbacks);
void ShutdownBrume();

uint32_t GetAppId();
uint32_t GetAccountId();
// The storefront's name of the language, or null.
const char* GetSteamLanguage(ISOLanguage language);
std::string GetUserDataFolder();

bool IsLaunchedFromBigPicture();
bool IsOverlayActivated();
void ToggleOverlay();

// A location provider: the storefront's country of the user's address.
bool SteamLocationProvider(NString& region);

// Seconds between storefront start attempts while its client is not running (5; tests shorten it).
void SetInitRetryDelayForTesting(double seconds);
} // namespace SteamUtilities
