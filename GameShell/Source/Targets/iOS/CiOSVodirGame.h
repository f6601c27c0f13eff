#pragma once

#include "Legacy/CVodirGameLegacy.h"

#include "NString.h"

#include <cstdint>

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

    // The online account's login: stored credentials, else the login sheet until a login succeeds; 0.
    int LoginVodirNet() const;
    NString GetCrashReportURL() const;

    // The crash-report service's host; a setting, under ".invalid" until configured.
    static void SetCrashReportHost(const NString& host);
    static NString GetCrashReportHost();

    // The extended attribute that marks a folder as left out of device backups.
    static constexpr const char* kExcludedFromBackupAttribute = "user.excluded-from-backup";

  private:
    enum LoginSheetAnswer : int
    {
        kLoginSheetNoAnswer = 0,
        kLoginSheetLogin = 1,
        kLoginSheetCreateAccount = 2,
    };

    void InitialiseCrashReporting();
    static void ExcludeAppSupportFromBackups();
    // Shows the sheet on the main thread and waits; the answer, with the e-mail typed (when logging in) and
    // whether the player went to create an account.
    int ShowLoginSheet(const NString& title, const NString& message, NString& email, bool& createAccount) const;
};
