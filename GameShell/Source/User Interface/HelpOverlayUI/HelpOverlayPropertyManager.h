#pragma once

#include "WebView/JSPropertyManager.h"

#include "NDictionary.h"

// The property manager of help pages: localisation, registry, generic main and style variable handlers. It
// captures what the page read and set, and replays such a record so the help cache can check an entry without
// loading the page.
class HelpOverlayPropertyManager : public JSInterface::PropertyManager
{
  public:
    // The page function of replayed properties; a registry still holding it was not reset after a replay.
    static constexpr const char* kReplayFunction =
        "HelpOverlayPropertyManager_ApplyStaticPropertyState_HasCorruptedYourRegistry_SomeoneForgotToRun_ResetState";

    HelpOverlayPropertyManager() = default;
    ~HelpOverlayPropertyManager() override = default;

    void Initialise() override;

    void GetPropertyState(NDictionary& staticState, NDictionary& dynamicState);
    void ApplyStaticPropertyState(const NDictionary& staticState);
    void ResetState();
};
