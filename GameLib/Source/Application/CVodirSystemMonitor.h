#pragma once

#include "Events/CVodirEventHandler.h"

#include "NFile.h"
#include "NString.h"

#include <cstdint>
#include <vector>

// Records each run's state under "Software\SystemMonitor\Config" so that the next start can tell a run the
// system killed (out of memory) from an orderly quit, a caught crash or an update. A kill is sent to
// analytics; a kill in the foreground also offers the crash-report dialog. Low-memory warnings go to
// analytics too.
class CVodirSystemMonitor : public CVodirEventHandler
{
  public:
    static constexpr const char* kConfigKey = "Software\\SystemMonitor\\Config";

    // The process's monitor, made on first use: registry defaults written, added to the application's
    // event handlers, a process terminator registered.
    static CVodirSystemMonitor* Get();

    // Writes the registry defaults of values that do not exist yet. Tests make monitors of their own.
    CVodirSystemMonitor();
    ~CVodirSystemMonitor() override;

    void Initialise(bool allowSendCrashReports, const NString& installID);
    // Once per start: reports a kill of the previous run, then records this run and becomes active.
    void DetectOOMCrash();

    NString GetSystemReport() const;
    int GetGameVersion() const;
    void SendOOMAnalyticsEvent(bool backgrounded) const;
    void Reset();
    bool IsActive() const { return mActive; }

    // Platform part. Always 0; `crashed` tells whether the crash reporter has or handled a report.
    virtual int GetAppCrashed(bool& crashed) const;
    virtual int SendCrashReport(const NString& report, const NString& contact, const NString& description) const;
    virtual std::vector<NFile> GetEmailAttachments() const;
    virtual bool IsDebuggerActive() const;
    // Shows the crash dialog; true when the player chose to report, with what they wrote.
    virtual bool AskToReport(NString& contact, NString& description) const;

    // "%d.%d.%d" of the system version, "%d.%d" when the third number is 0.
    static NString GetOSVersionText();

    NStatus DoEventAppDidActivate(CVodirEvent& event) override;
    NStatus DoEventAppDidDeactivate(CVodirEvent& event) override;
    NStatus DoEventAppLowMemory(CVodirEvent& event) override;
    NStatus DoEventAppShouldQuit(CVodirEvent& event) override;
    // The orderly end of the process.
    void OnTerminate();

  private:
    bool mAllowSendCrashReports = false;
    NString mInstallID;
    bool mActive = false;
    uint64_t mTerminator = 0;
};
