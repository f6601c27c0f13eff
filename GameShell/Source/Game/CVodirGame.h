#pragma once

#include "Application/CVodirApplication.h"
#include "Display/CVodirDisplayManager.h"
#include "Network/CVodirURL.h"
#include "Strings/ISOLanguage.h"
#include "Types/VodirNetMessages.h"

#include "NBroadcaster.h"
#include "NFile.h"
#include "NListener.h"
#include "NString.h"
#include "NVariant.h"

#include <brixwin_startup.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CDLCManager;
class CUpdatingFile;
class CVodirGameMouseController;
class CVodirGameProperties;
class CVodirGameRulesHost;
class CVodirGameWindowController;
class CVodirGPU;
class CVodirHelpOverlay;
class CVodirVFSXMLBuilder;
class Vodir3DDevice;
class VodirNetUIPropertyManager;
namespace Rules
{
class CActionMsgData;
}

// Game property codes: four characters, the first in the most significant byte.
constexpr uint32_t VodirPropertyCode(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// Fixed texts of the game object.
extern const NString kUpdateURLCensored;
extern const NString kUpdateURLXMLExtension;
extern const NString kCacheFolderName;

// The game object: one instance from the run procedure's start to the process's end. The application object,
// a broadcaster and a listener at once; its behaviour is a fixed order of hooks that the platform and the
// game override. The virtual operations below stand in their slot order.
class CVodirGame : public CVodirApplication, public NBroadcaster, public NListener
{
  public:
    // Defined by the game's own source file: the game's class.
    static CVodirGame* Create();
    static CVodirGame* Get();

    CVodirGame();

    // Slots 1-90.
    ~CVodirGame() override;
    void InitialisePushNotifications() override;
    void UpdateRegistryValue(NString name, NVariant value) override;
    virtual int Run();
    virtual NFile GetReplacementApp();
    virtual bool CanPause();
    virtual bool IsPaused();
    virtual void SetGameMuted(bool muted);
    virtual const uint8_t* GetPropertyData(unsigned int code) const;
    virtual const char* GetPropertyString(unsigned int code) const;
    virtual int32_t GetPropertyNumber(unsigned int code) const;
    virtual NFile GetGameResources(const NString& name, bool create);
    virtual void SaveDefaultDisplayOptions();
    virtual int LoadDisplayOptions(VideoOptions& options, const NString& name);
    virtual int SaveDisplayOptions(const VideoOptions& options, const NString& name);
    virtual bool AdjustResolution(VideoOptions& options);
    virtual void GetDefaultOptions(VideoOptions& options);
    virtual void ResetToDefaultOptions();
    virtual bool IsUsingDefaultOptions();
    // Shows the rules' stock alert `alert` with its "%s" markers filled; the value of the button chosen.
    virtual int DoErrorDialog(const char* alert, const std::vector<NString>& messageArguments,
                              const std::vector<NString>& explanationArguments, bool* checkbox,
                              bool asynchronous);
    virtual void DoEventRulesAction(const Rules::CActionMsgData* action);
    virtual CVodirURL GetUpdateURLBase(int blocked) const;
    virtual bool IsGameWindowActive();
    virtual void InitialiseDocumentationManager();
    virtual void InitialiseOverlay();
    virtual bool GetCanQuit() const;
    virtual bool SetCanQuit(bool canQuit);
    virtual bool DoVodirEventBlockThreadStart();
    virtual void DoVodirEventBlockThreadEnd(bool resumed);
    virtual std::vector<NString> GetGameList();
    virtual void SetSelectedGame(int game);
    virtual NString GetFormattedVersionString();
    virtual CVodirHelpOverlay* GetHelpOverlay();
    virtual void FillBuildInfoStringList(const NString& first, std::vector<NString>& lines);
    virtual ISOLanguage GetLanguageCode() const;
    virtual void SetShouldAutoPause(bool autoPause);
    virtual bool ShouldAutoPause() const;
    virtual NString GetGFxOverrideFileName(const NString& name);
    NStatus DoEventAppShouldQuit(CVodirEvent& event) override;
    virtual std::vector<NString> GetButtonBar();
    virtual NFile GetCustomDataLocation();
    virtual NString GetProductCodeMessage() const;
    virtual void ClearPreferencesData();
    virtual void ClearPreferences();
    virtual bool ClearSaveData();
    virtual void InitialiseProperties(CVodirGameProperties& properties);
    virtual void InitialiseRegistry(const NString& appKey);
    virtual void InitialisePlatformCrashReporter();
    virtual int StartInitialiseSelf();
    virtual void PreInitialiseDisplay();
    virtual VodirNetDelivery_t GetVodirNetDeliveryInfo();
    virtual void AddUntrackedVodirNetSaves();
    virtual std::vector<NString> GetActiveVFSRegkeys();
    virtual void InitialiseVFS();
    virtual void InitialiseVFSMappings(CVodirVFSXMLBuilder& builder);
    virtual void InitialiseVFSConditions(CVodirVFSXMLBuilder& builder);
    virtual void InitialiseStringSubstitutions();
    virtual void PreInitialiseRemoteResources();
    virtual void InitialiseLaunchAlternativeExecutable();
    virtual void InitialiseSystemMonitor();
    virtual int ExecuteLegacyPre();
    virtual void ExecuteLegacyPost();
    virtual void* CreateOptionsDialog();
    void DoMessage(NBroadcastMsg message, const void* param) override;
    virtual bool DoAttemptQuit();
    virtual void DoOverlaySettingsChanged(const std::vector<NString>* settings);
    virtual uint32_t GetResolutionDifference(const ResInfo& target, const ResInfo& candidate, float aspect);
    virtual void AddResolutions(const VideoOptions& options, std::vector<ResInfo>& resolutions);
    virtual void RemoveResolutions(const VideoOptions& options, std::vector<ResInfo>& resolutions);
    virtual bool ValidateResolution(unsigned int width, unsigned int height);
    virtual bool ValidateFSAA(unsigned int samples);
    NStatus DoEventAppDidActivate(CVodirEvent& event) override;
    NStatus DoEventAppDidDeactivate(CVodirEvent& event) override;
    NStatus DoEventAppLowMemory(CVodirEvent& event) override;
    NStatus DoEventAppAudioRouteDidChange(CVodirEvent& event) override;
    NStatus DoEventAppOrientationDidChange(CVodirEvent& event) override;
    NStatus DoEventWindowScreenRecordingStateDidChange(CVodirEvent& event) override;
    virtual void ActivateSelf(bool fromStart);
    virtual void DeactivateSelf();
    virtual void AddSteamCloudAlias();
    virtual void ContextPresent(Vodir3DDevice* device);
    virtual VodirNetUIPropertyManager* GetOverlayPropertyManager() const;
    virtual void InitialiseCloud();
    virtual void DoVersionChanged();
    virtual bool IsOnlineEnabled() const;
    virtual void Shutdown();
    virtual bool ShouldSkipStartupDialog();
    virtual int EvaluateRules();
    virtual void FinishFirstPresent();
    virtual void FinishTerminateSelf();

    // The two phases that Run drives around Shutdown.
    int Initialise();
    int Execute();

    CVodirGameWindowController* GetWindowController() const { return mWindowController.get(); }
    CVodirGameMouseController* GetMouseController() const { return mMouseController.get(); }
    void* GetPregameOptionsDialog() const { return mPregameOptionsDialog; }

    // Start-up steps.
    void InitialiseProperties();
    void InitialiseSynchronouslyDownloadedFiles();
    void InitialiseRegistry();
    void InitialiseLocalisation();
    // False (and the start-up ends) when no folder holds the game's data.
    bool InitialiseFilesystem();
    void InitialiseInput();
    void CheckGameVersion();
    void InitialiseVodir3D();
    void BackupRulesFile();
    void InitialiseRemoteResources();
    void InitialiseAnalytics();
    void InitialiseBasicAnalyticsEvents();
    NFile GetLocalisedOverrideStringsCache(const NString& language);
    // The device language's code with its region word ("fr_FR", "en_EN", "ar_").
    static NString GetLanguageCodeForDevice(ISOLanguage language);

    // The largest resolution of `list` with the options' shape whose area is within `maxArea`, when the
    // options' own area exceeds it.
    static void LimitResolutionArea(VideoOptions& options, uint32_t maxArea,
                                    const std::vector<ResInfo>& list);

    // Execution and shutdown.
    static void CallbackContextPresent(Vodir3DDevice* device);
    void SetAPIBasedOnCommandLine(bool restrict);
    void FinaliseD3DConfig();
    void TerminateCrashDetection();
    void DoGPUChanged(const CVodirGPU* gpu);
    // The engine's input terminal hands over the game window (an HWND).
    void SetGameWindow(void* window);

    // The engine's entry point, linked by the program; without one Execute fails.
    static void SetEngineEntry(BrixWinMainEntry entry);
    static BrixWinMainEntry GetEngineEntry();

    NFile GetSaveGameFolder(const NString& name, bool create);

    // Online services: the configuration and the login manager when the game uses them; 0.
    int InitVodirNet();
    // Process terminator: cloud saves, logout, the login manager's end.
    static void TerminateVodirNet();
    // The crash reporter attaches these files to its reports.
    static void RegisterSaveGamesWithCrashReporter(const std::vector<NString>& paths);

    // Analytics: the audio-output event when something changed (or when forced), and the file of a screen
    // recording.
    void SendAudioOutputAnalytics(const NString& route, uint32_t recordingState, bool streaming, bool force);
    NFile GetScreenRecordingFile() const;

    // The call-backs the shell installs in the layers below it (CVodirGameLinks.cpp): at construction, at
    // the start of execution, and the names of those still unset.
    static std::vector<NString> GetUnsetLinks();
    static void LogUnsetLinks();

    // Update service.
    NString GetUpdateServer() const;
    NString GetUpdateServerProtocol() const;
    NString GetUpdateServerDomain() const;
    NString GetUpdateServerPath() const;
    CVodirURL GetStringsUpdateURL(const NString& language) const;
    bool GetUpdatesAllowed() const;
    bool RendererHasChangedSinceLastPlay() const;
    // Writes the current GPU where the next start's RendererHasChangedSinceLastPlay reads it.
    void RememberRenderer() const;
    static NString GetRendererDescription();
    NString GetLanguageName() const;

    // Versions and folders.
    static NFile GetGamePreferences(const NString& name, bool create);
    NString GetGameVersion(bool withSuffix) const;
    uint32_t GetGameVersionNumber(bool withStage) const;
    void AddFileToBuildInfoStringList(const NFile& file, std::vector<NString>& lines, const NString& prefix);
    ISOLanguage GetPreferredLanguageCode() const;

    // Callbacks handed to other components.
    static void ProcessTerminated();
    static bool CallbackCursorVisibilityChanged();
    static bool DoVodirEventBlockThreadStartCallback();
    static void DoVodirEventBlockThreadEndCallback(bool resumed);

    bool GetClearSavesOnLaunch() const { return mClearSavesOnLaunch; }
    bool GetVersionChanged() const { return mVersionChanged; }
    bool IsAutoPausePending() const { return mAutoPausePending; }
    bool IsBlockThreadActive() const { return mBlockThreadActive; }
    bool IsGameMuted() const { return mGameMuted; }
    void SetCensored(bool censored) { mCensored = censored; }

    // The basic events go out once per process (tests start again).
    static void ResetBasicAnalyticsEventsForTesting();
    // A non-zero answer replaces the analytics-consent step's result and stops Initialise (tests).
    static void SetAnalyticsPermissionsResultForTesting(int result);

  protected:
    int InitialiseAnalyticsPermissions();
    void Step(int step, const char* name);
    void InstallLinks();
    void RemoveLinks();
    void InstallExecutionLinks();
    void RemovePauseLinks();
    void ConsentChosen(int value, bool modal, int& result);

    std::unique_ptr<CVodirGameWindowController> mWindowController;
    std::unique_ptr<CVodirGameMouseController> mMouseController;
    bool mCanQuit = true;
    bool mGameMuted = false;
    bool mCensored = false;
    bool mVersionChanged = false;
    bool mRelaunchAfterRulesQuit = false;
    bool mFirstPresentDone = false;
    void* mPregameOptionsDialog = nullptr;
    bool mBlockThreadActive = false;
    bool mAutoPausePending = false;
    bool mShouldAutoPause = true;
    std::unique_ptr<CDLCManager> mDLCManager;
    CVodirGameProperties* mGameProperties;
    CVodirGameRulesHost* mRulesHost = nullptr;
    std::map<NString, std::unique_ptr<CUpdatingFile>> mOverrideStringsCache;
    NString mAudioRoute;
    uint32_t mAudioOutputState = 0;
    bool mAudioStreaming = false;
    bool mAudioOutputStateSet = false;
    bool mContextLockedWhileInactive = false;
    std::unique_ptr<CVodirHelpOverlay> mHelpOverlay;
    bool mClearSavesOnLaunch = false;
    bool mBrixStarted = false;
    bool mWinMainRan = false;
};
