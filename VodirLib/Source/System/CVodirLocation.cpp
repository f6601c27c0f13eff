/*
 * Builds the region answer by running the registered providers newest first; each provider can
 * overwrite the text and can stop the chain.
 */
#include "System/CVodirLocation.h"

#include "Strings/CVodirLanguage.h"

#include "NLocale.h"

namespace
{
// Writes the locale's country code and lets the older providers run.
bool PlatformLocationProvider(NString& region)
{
    region = NLocale::GetCurrent().GetCountryCode();
    // Returning false lets the default provider, which was registered earlier and so is asked
    // later, replace the country code with the user-location language code.
    return false;
}
} // namespace

CVodirLocation& CVodirLocation::Get()
{
    static CVodirLocation sInstance;
    return sInstance;
}

CVodirLocation::CVodirLocation()
{
    // Registered first so it runs last and has the final word over the platform's country code.
    RegisterLocationProvider(DefaultLocationProvider);
    RegisterPlatformProvider();
}

void CVodirLocation::RegisterLocationProvider(const Provider& provider)
{
    if (provider)
        mProviders.push_back(provider);
}

void CVodirLocation::RegisterPlatformProvider()
{
    RegisterLocationProvider(PlatformLocationProvider);
}

NString CVodirLocation::GetLocation() const
{
    NString region("Unknown");
    // Walks in reverse: with the two built-in providers, the country code is written first and
    // then replaced by the default provider's code, unless that code is empty or "en".
    for (auto it = mProviders.rbegin(); it != mProviders.rend(); ++it)
    {
        if ((*it)(region))
            break;
    }
    return region;
}

bool CVodirLocation::DefaultLocationProvider(NString& region)
{
    NString code = CVodirLanguage::GetISOCharacterCodeForUserLocation();
    if (code.IsEmpty() || code.EqualTo("en", kNStringNoCase))
        return false;
    region = code;
    return true;
}
