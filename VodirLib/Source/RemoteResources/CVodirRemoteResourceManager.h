#pragma once

#include "RemoteResources/CVodirRemoteResource.h"
#include "RemoteResources/CVodirRemoteResourceUIAlert.h"
#include "RemoteResources/CVodirRemoteResourceUIProgressAlert.h"
#include "RemoteResources/CVodirRemoteResourceUIStack.h"
#include "RemoteResources/CVodirRemoteResourceURLTemplate.h"

#include "Events/CVodirEventHandler.h"
#include "VFS/IVodirRemoteResourceManager.h"

#include "NFile.h"
#include "NSingleton.h"
#include "NString.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CVodirEventSource;
struct VodirVFS_SFile_t;

// The one entry point of remote resources: the resources by name, the fallbacks of remote files, the pack
// address template, the download settings and the user-interface stack.
class CVodirRemoteResourceManager : public NSingleton<CVodirRemoteResourceManager>,
                                    public CVodirEventHandler,
                                    public IVodirRemoteResourceManager
{
  public:
    // The process's manager, registered with the VFS when asked for while none is: the shell asks before
    // building it.
    static CVodirRemoteResourceManager* Get();

    // Registers, at run time, a resource the configuration did not name: one archive whose entries all go
    // into `folder`.
    class Resource
    {
      public:
        Resource(const NString& identifier, const NString& text, bool flag, const NFile& folder,
                 unsigned long long size);

        const NString& GetIdentifier() const { return mIdentifier; }
        const NString& GetText() const { return mText; }
        bool GetFlag() const { return mFlag; }
        CVodirRemoteResource* GetResource() const { return mResource; }
        bool WasCreated() const { return mCreated; }

      private:
        NString mIdentifier;
        NString mText;
        bool mFlag = false;
        CVodirRemoteResource* mResource = nullptr;
        bool mCreated = false;
    };

    // The process uses Get(); tests may make their own.
    CVodirRemoteResourceManager();
    ~CVodirRemoteResourceManager() override;

    void Initialise(CVodirEventSource& source, const NString& gameCode, const NString& edition, const NString& sku,
                    const NString& version);

    void RegisterFile(const VodirVFS_SFile_t* file, const VodirVFS_SFile_t* fallbackFile, const char* fallbackPath,
                      unsigned long long size, const NString& packID,
                      const std::vector<NString>& resourceNames) override;
    // Null when the file has no fallback; otherwise the entry, with both outputs set.
    const FallbackEntry* GetFallbackFile(const VodirVFS_SFile_t* file, const VodirVFS_SFile_t*& fallbackFile,
                                         const std::string*& fallbackPath) const override;

    // Only after Initialise, which makes the stack.
    void AddUI(CVodirRemoteResourceUI& ui);
    void RemoveUI(CVodirRemoteResourceUI& ui);

    int GetFailoverLimit() const { return mFailoverLimit; }
    void SetFailoverLimit(int limit);
    double GetTimeout() const { return mTimeout; }
    void SetTimeout(double seconds);
    bool IsODREnabled() const { return mODREnabled; }
    void EnableODR(bool enabled);
    bool IsForcingKDR() const { return mForcingKDR; }
    void ForceKDR(bool force);

    bool IsResource(const NString& name) const;
    CVodirRemoteResource* FindResource(const NString& name);
    const CVodirRemoteResourceURLTemplate& GetPackURLTemplate() const { return mPackURLTemplate; }
    bool IsQuitting() const { return mQuitting; }
    // Seconds the application has been active (the activity clock).
    double GetActiveTime() const;
    std::shared_ptr<CVodirRemoteResourceUIStack> GetUIStack() const { return mUIStack; }
    CVodirRemoteResourceUIAlert& GetAlertUI() { return mAlertUI; }
    CVodirRemoteResourceUIProgressAlert& GetProgressAlertUI() { return mProgressAlertUI; }

    // The pack address: the non-empty parts joined by '/', then the pack identifier and
    // ".zip?buildtype=goldmaster".
    static CVodirRemoteResourceURLTemplate MakePackURLTemplate(const NString& base, const NString& gameCode,
                                                               const NString& edition, const NString& sku,
                                                               const NString& version);

    NStatus DoEventAppDidActivate(CVodirEvent& event) override;
    NStatus DoEventAppDidDeactivate(CVodirEvent& event) override;
    NStatus DoEventAppShouldQuit(CVodirEvent& event) override;

  private:
    friend class Resource;
    // The resource of that name, made when missing; the flag tells whether it was made now.
    std::pair<CVodirRemoteResource*, bool> FindOrCreateResource(const NString& name);

    std::map<NString, CVodirRemoteResource> mResources;
    std::unordered_map<const VodirVFS_SFile_t*, FallbackEntry> mFallbacks;
    CVodirRemoteResourceURLTemplate mPackURLTemplate;
    int mFailoverLimit = 2;
    double mTimeout = 20.0;
    bool mODREnabled = false;
    bool mForcingKDR = false;
    double mActiveSince = -1.0; // clock seconds while active, -1 while not
    double mActiveTotal = 0.0;
    bool mQuitting = false;
    std::shared_ptr<CVodirRemoteResourceUIStack> mUIStack;
    CVodirRemoteResourceUIAlert mAlertUI;
    CVodirRemoteResourceUIProgressAlert mProgressAlertUI;
};
