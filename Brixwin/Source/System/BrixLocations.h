#pragma once

#include <NString.h>

#include <functional>

// The virtual paths of the emulation's named locations, for the command line and the environment. Start-up
// installs the provider that answers from the drive table when it sets the file system up
// (BrixInitialiseFilesystem); a test may install its own. Without a provider every location is empty.
enum BrixLocation : int
{
    kBrixLocationInstallExecutable = 1,
    kBrixLocationRoamingUserData = 2,
    kBrixLocationUserProfile = 5,
};

using BrixLocationProvider = std::function<NString(BrixLocation location)>;

// An empty provider removes the current one.
void SetBrixLocationProvider(const BrixLocationProvider& provider);
BrixLocationProvider GetBrixLocationProvider();
NString GetBrixLocationPath(BrixLocation location);
