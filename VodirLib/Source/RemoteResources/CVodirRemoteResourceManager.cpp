/*
 * Keeps the process-wide table of remote resources by name, the fallback of each remote VFS file,
 * the pack address template and the download settings, and follows application events. Initialise
 * hooks the manager to an event source, builds the UI stack with the two alert UIs, makes the pack
 * template, then initialises the packs and after them every resource known so far. Resources come
 * into the table through FindOrCreateResource, from RegisterFile or from Resource. Activation
 * events add up the active time, and the quit event cancels every resource.
 */
#include "RemoteResources/CVodirRemoteResourceManager.h"

#include "Events/CVodirEventSource.h"
#include "Strings/CVodirStrings.h"

#include "NTimeUtilities.h"

#include <set>

namespace
{
// The template puts this after the pack identifier.
constexpr const char* kPackSuffix = ".zip?buildtype=goldmaster";

double ClockSeconds()
{
    return NTimeUtilities::ClockToSeconds(NTimeUtilities::GetClockTime());
}
} // namespace

CVodirRemoteResourceManager::CVodirRemoteResourceManager()
{
    // Keeps the fallback table at no more than one entry per bucket on average.
    mFallbacks.max_load_factor(1.0f);
    // Events stay off until Initialise adds the manager to a source. The flag also stops a second
    // Initialise from adding the handler twice.
    SetAcceptsEvents(false);
}

CVodirRemoteResourceManager::~CVodirRemoteResourceManager()
{
    // The VFS registration is cleared only when it points at this instance, so a test manager
    // being destroyed leaves another manager registered.
    if (IVodirRemoteResourceManager::Get() == this)
        IVodirRemoteResourceManager::Set(nullptr);
}

CVodirRemoteResourceManager* CVodirRemoteResourceManager::Get()
{
    CVodirRemoteResourceManager* manager = NSingleton<CVodirRemoteResourceManager>::Get();
    // Only the first call with no registration registers the singleton; a manager that is already
    // registered, even another one, is left in place.
    if (IVodirRemoteResourceManager::Get() == nullptr)
        IVodirRemoteResourceManager::Set(manager);
    return manager;
}

CVodirRemoteResourceURLTemplate CVodirRemoteResourceManager::MakePackURLTemplate(const NString& base,
                                                                                 const NString& gameCode,
                                                                                 const NString& edition,
                                                                                 const NString& sku,
                                                                                 const NString& version)
{
    // Empty parts are skipped rather than joined. For example, base B, game G, edition empty, SKU
    // S and version 1 give the prefix "B/G/S/1/".
    std::vector<NString> parts;
    for (const NString* part : {&base, &gameCode, &edition, &sku, &version})
    {
        if (part->IsNotEmpty())
            parts.push_back(*part);
    }
    NString prefix = NString::Join(parts, "/");
    // When every part is empty the prefix stays empty, so the template holds only the suffix.
    if (prefix.IsNotEmpty())
        prefix += "/";
    return CVodirRemoteResourceURLTemplate(prefix, kPackSuffix);
}

void CVodirRemoteResourceManager::Initialise(CVodirEventSource& source, const NString& gameCode,
                                             const NString& edition, const NString& sku, const NString& version)
{
    // The handler is added at most once, even when Initialise is called again.
    if (!IsAcceptingEvents())
    {
        source.AddEventHandler(this);
        SetAcceptsEvents(true);
    }
    // Each call builds a new stack, so UIs added to an earlier stack with AddUI are not carried
    // over.
    mUIStack = std::make_shared<CVodirRemoteResourceUIStack>();
    mUIStack->AddUI(mAlertUI);
    mUIStack->AddUI(mProgressAlertUI);

    // The template is set only when all four identifiers are given. Otherwise the previous
    // template, default-built on the first call, is what InitialisePacks receives.
    if (gameCode.IsNotEmpty() && edition.IsNotEmpty() && sku.IsNotEmpty() && version.IsNotEmpty())
    {
        const NString base = CVodirStrings::Get().GetString("Vodir.VodirKDRDataURL");
        mPackURLTemplate = MakePackURLTemplate(base, gameCode, edition, sku, version);
        VODIR_REMOTE_LOG(NString(), "Vodir resource URL: %@", mPackURLTemplate.GetDescription());
    }

    CVodirRemoteResource::InitialisePacks(mPackURLTemplate);
    for (auto& [name, resource] : mResources)
        resource.Initialise();
}

std::pair<CVodirRemoteResource*, bool> CVodirRemoteResourceManager::FindOrCreateResource(const NString& name)
{
    // try_emplace builds the resource from its name only when the name is missing. std::map nodes
    // do not move, so the returned pointer stays valid while the entry exists.
    auto [entry, created] = mResources.try_emplace(name, name);
    return {&entry->second, created};
}

void CVodirRemoteResourceManager::RegisterFile(const VodirVFS_SFile_t* file, const VodirVFS_SFile_t* fallbackFile,
                                               const char* fallbackPath, unsigned long long size,
                                               const NString& packID, const std::vector<NString>& resourceNames)
{
    // The first fallback registered for a file wins and later ones are ignored. A null path is
    // stored as an empty string.
    if (fallbackFile != nullptr && mFallbacks.find(file) == mFallbacks.end())
        mFallbacks.emplace(file, FallbackEntry(fallbackFile, fallbackPath != nullptr ? fallbackPath : ""));

    // The set collapses duplicate names into one resource.
    std::set<CVodirRemoteResource*> resources;
    for (const NString& name : resourceNames)
        resources.insert(FindOrCreateResource(name).first);
    CVodirRemoteResource::RegisterFile(file, size, packID, resources);
}

const CVodirRemoteResourceManager::FallbackEntry*
CVodirRemoteResourceManager::GetFallbackFile(const VodirVFS_SFile_t* file, const VodirVFS_SFile_t*& fallbackFile,
                                             const std::string*& fallbackPath) const
{
    // The outputs point into the table's node; unordered_map keeps element addresses across
    // rehashing until the entry is erased.
    auto found = mFallbacks.find(file);
    if (found == mFallbacks.end())
        return nullptr;
    fallbackFile = found->second.first;
    fallbackPath = &found->second.second;
    return &found->second;
}

void CVodirRemoteResourceManager::AddUI(CVodirRemoteResourceUI& ui)
{
    // Before Initialise there is no stack, and the call does nothing.
    if (mUIStack != nullptr)
        mUIStack->AddUI(ui);
}

void CVodirRemoteResourceManager::RemoveUI(CVodirRemoteResourceUI& ui)
{
    if (mUIStack != nullptr)
        mUIStack->RemoveUI(ui);
}

void CVodirRemoteResourceManager::SetFailoverLimit(int limit)
{
    VODIR_REMOTE_LOG(NString(), "Failover limit: %d", limit);
    mFailoverLimit = limit;
}

void CVodirRemoteResourceManager::SetTimeout(double seconds)
{
    VODIR_REMOTE_LOG(NString(), "Download timeout: %f", seconds);
    mTimeout = seconds;
}

void CVodirRemoteResourceManager::EnableODR(bool enabled)
{
    VODIR_REMOTE_LOG(NString(), "ODR %s", enabled ? "enabled" : "disabled");
    mODREnabled = enabled;
}

void CVodirRemoteResourceManager::ForceKDR(bool force)
{
    VODIR_REMOTE_LOG(NString(), "%s KDR", force ? "Forcing" : "Not forcing");
    mForcingKDR = force;
}

bool CVodirRemoteResourceManager::IsResource(const NString& name) const
{
    return mResources.find(name) != mResources.end();
}

CVodirRemoteResource* CVodirRemoteResourceManager::FindResource(const NString& name)
{
    auto found = mResources.find(name);
    return found == mResources.end() ? nullptr : &found->second;
}

double CVodirRemoteResourceManager::GetActiveTime() const
{
    // While active, the running span is added to the total. For example, a total of 30 with
    // activity since clock 100 gives 35 at clock 105.
    return mActiveTotal + (mActiveSince >= 0.0 ? ClockSeconds() - mActiveSince : 0.0);
}

NStatus CVodirRemoteResourceManager::DoEventAppDidActivate(CVodirEvent&)
{
    // A repeated activation does not restart the running span.
    if (mActiveSince < 0.0)
        mActiveSince = ClockSeconds();
    return kNErrNotHandled;
}

NStatus CVodirRemoteResourceManager::DoEventAppDidDeactivate(CVodirEvent&)
{
    // A deactivation without a matching activation changes nothing.
    if (mActiveSince >= 0.0)
    {
        mActiveTotal += ClockSeconds() - mActiveSince;
        mActiveSince = -1.0;
    }
    return kNErrNotHandled;
}

NStatus CVodirRemoteResourceManager::DoEventAppShouldQuit(CVodirEvent&)
{
    // The flag is set before the resources are cancelled.
    mQuitting = true;
    VODIR_REMOTE_LOG(NString(), "Cancelling downloads due to app quitting");
    for (auto& [name, resource] : mResources)
        resource.Cancel();
    return kNErrNotHandled;
}

CVodirRemoteResourceManager::Resource::Resource(const NString& identifier, const NString& text, bool flag,
                                                const NFile& folder, unsigned long long size)
    : mIdentifier(identifier), mText(text), mFlag(flag)
{
    // An empty identifier gives no resource: GetResource is null and WasCreated is false.
    if (identifier.IsEmpty())
        return;
    CVodirRemoteResourceManager* manager = CVodirRemoteResourceManager::Get();
    auto [resource, created] = manager->FindOrCreateResource(identifier);
    mResource = resource;
    // A name that is already known, whether configured or registered earlier, is only referred to
    // and not initialised again.
    if (!created)
        return;
    VODIR_REMOTE_LOG(identifier, "Unregistered resource");
    mCreated = true;
    resource->InitialiseUnregistered(manager->GetPackURLTemplate(), folder, size);
}
