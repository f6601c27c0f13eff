#pragma once

#include "Targets/iOS/CiOSVodirGame.h"

#include <cstdint>
#include <functional>

class CVodirVFSXMLBuilder;

// The game's own game class: its property answers, registry defaults and settings import, the shader
// patches and compiled-effect folders, the background save on leaving the foreground, quitting through the
// scripts' dialog, the acceptable resolutions, the first cloud copy and the switches the engine port reads.
class CMarendo_3Game : public CiOSVodirGame
{
  public:
    // The screen aspect the engine port caches: width part, then height part.
    struct ResolutionStruct
    {
        uint32_t width = 16;
        uint32_t height = 9;
    };

    // What the game class asks of the engine port, which the program installs at start-up: a task run on the
    // script thread and waited for (false when it could not run), and the scripts' analytics sessions.
    struct PortLinks
    {
        bool (*runOnScriptThreadSync)(const std::function<void()>& task) = nullptr;
        void (*notifyAppActivate)() = nullptr;
        void (*notifyAppDeactivate)() = nullptr;
    };
    static void SetPortLinks(const PortLinks& links);
    static PortLinks GetPortLinks();

    CMarendo_3Game();
    ~CMarendo_3Game() override;

    const char* GetPropertyString(unsigned int code) const override;
    int32_t GetPropertyNumber(unsigned int code) const override;
    void ClearPreferences() override;
    bool ClearSaveData() override;
    using CiOSVodirGame::InitialiseRegistry;
    void InitialiseRegistry(const NString& appKey) override;
    int StartInitialiseSelf() override;
    std::vector<NString> GetActiveVFSRegkeys() override;
    void InitialiseVFSConditions(CVodirVFSXMLBuilder& builder) override;
    bool DoAttemptQuit() override;
    void DoOverlaySettingsChanged(const std::vector<NString>* settings) override;
    void AddResolutions(const VideoOptions& options, std::vector<ResInfo>& resolutions) override;
    bool ValidateResolution(unsigned int width, unsigned int height) override;
    NStatus DoEventAppDidActivate(CVodirEvent& event) override;
    NStatus DoEventAppDidDeactivate(CVodirEvent& event) override;
    void ActivateSelf(bool fromStart) override;
    void DeactivateSelf() override;
    void InitialiseCloud() override;
    void FinishTerminateSelf() override;
    int FinishInitialiseSelf() override;

    // Copies the player's choices from the settings bundle (the preferences) into the registry under `key`.
    void ImportSettingsBundle(const NString& key);
    // The scripts' quit confirmation, unless the engine is quitting or it is up already (script thread).
    void ShowQuitDialog();

    // Whether packed model meshes get buffers of their own; read by the engine's model loaders and boot.
    static bool SplitGrannyMeshBuffers() { return mSplitGrannyMeshBuffers; }
    bool GetUseMobileUI() const { return mUseMobileUI; }
    bool GetUsePhoneUI() const { return mUsePhoneUI; }
    bool GetUseEditableData() const { return mUseEditableData; }
    ResolutionStruct GetCachedAspect() const { return mCachedAspect; }
    void SetCachedAspect(const ResolutionStruct& aspect) { mCachedAspect = aspect; }
    bool GetIgnoreKeyboard() const { return mIgnoreKeyboard; }

    static inline bool mSplitGrannyMeshBuffers = false;
    static inline bool mTerrainBakedDXT = true;

  private:
    bool mUseMobileUI = false;
    bool mUsePhoneUI = false;
    bool mUseEditableData = false;
    bool mIgnoreKeyboard = false;
    ResolutionStruct mCachedAspect;
};
