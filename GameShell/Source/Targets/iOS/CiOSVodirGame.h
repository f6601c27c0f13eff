#pragma once

#include "Legacy/CVodirGameLegacy.h"

#include "NString.h"

#include <cstdint>
#include <functional>

// What the crash reporter is set up with at start.
struct VodirCrashReporterSetup
{
    NFile attachmentFolder;
    NFile reportFolder;
    NString url;
    uint32_t flags = 0;
    NString infoString;
    NString installID;
};

// The iOS layer of the game object, between the portable game object and the game's own class: the
// pre-execution order (start of initialisation, display, online services, catalogue, crash reporting,
// analytics, then the emulation) and the activation messages.
class CiOSVodirGame : public CVodirGameLegacy
{
  public:
    CiOSVodirGame() = default;
    ~CiOSVodirGame() override = default;

    int ExecuteLegacyPre() override;
    NStatus DoEventAppDidActivate(CVodirEvent& event) override;
    NStatus DoEventAppDidDeactivate(CVodirEvent& event) override;
    VodirNetDelivery_t GetVodirNetDeliveryInfo() override;

    virtual int FinishInitialiseSelf();
    virtual int InitialiseDisplay();

    int InitVodirNet() const;
    int LoginVodirNet() const;
    NString GetCrashReportURL() const;

    // The crash reporter is a component of its own: it receives its set-up through this hook.
    using CrashReporterHook = std::function<void(const VodirCrashReporterSetup&)>;
    static void SetCrashReporterHook(CrashReporterHook hook);

    // The crash-report service's host; a setting, under ".invalid" until configured.
    static void SetCrashReportHost(const NString& host);
    static NString GetCrashReportHost();

  private:
    void InitialiseCrashReporting();
};
