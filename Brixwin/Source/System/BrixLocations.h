#pragma once

#include <NString.h>

#include <functional>

// The virtual paths of the emulation's named locations. The drive table answers them once it exists; until
// then start-up (or a test) installs a provider, and without one every location is empty.
enum BrixLocation : int
{
    kBrixLocationInstallExecutable = 1,
    kBrixLocationRoamingUserData = 2,
    kBrixLocationUserProfile = 5,
};

using BrixLocationProvider = std::function<NString(BrixLocation location)>;

// An empty provider removes the current one.
void SetBrixLocationProvider(const BrixLocationProvider& provider);
NString GetBrixLocationPath(BrixLocation location);
