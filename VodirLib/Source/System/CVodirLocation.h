#pragma once

#include "NString.h"

#include <functional>
#include <vector>

// Where the user is, as a region word (normally the locale's country code), asked of a chain of providers.
class CVodirLocation
{
  public:
    // Gets the text found so far and may change it; true makes the answer final.
    using Provider = std::function<bool(NString& region)>;

    static CVodirLocation& Get();

    // Registration belongs to start-up: GetLocation does not lock the chain.
    void RegisterLocationProvider(const Provider& provider);
    void RegisterPlatformProvider();

    // Starts from "Unknown" and asks the providers from the last registered to the first.
    NString GetLocation() const;

    // The system locale's country code, unless it is empty or "en".
    static bool DefaultLocationProvider(NString& region);

    CVodirLocation();

  private:
    std::vector<Provider> mProviders;
};
