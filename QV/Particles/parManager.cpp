/*
 * Keeps the library of particle-system prototypes read from XML files and the set of live
 * instances cloned from them, and ticks those instances. ManagerImpl is the XML reader: a behavior
 * element creates a behaviour from the registered factory, nested elements go to that behaviour,
 * and its end element runs PostLoad and adds it to the prototype under construction.
 * s_CriticalSection guards the library, the live set and the destroy queue, while
 * g_csParticlesUpdate is held while instances tick. Update takes a snapshot of the live set under
 * the first lock and ticks it under the second, so an instance destroyed meanwhile is freed at the
 * next Update. Calls that touch the library or instances return early until BeginLoad creates the
 * implementation.
 */
#include "parManager.h"

#include "FileSystems/fsFacade.h"
#include "crDebug.h"
#include "FileSystems/fsTools.h"
#include "Formats/ioXml.h"
#include "blkMemBlock.h"
#include "luaBase.h"
#include "luaVars.h"
#include "parSystem.h"
#include "reRenderConfig.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

YOK::Debug::Category DbgCat_ParticleManager("ParticleManager", 5);

namespace QV::Particles
{

const char* const ErrInvalidBehavior = "Invalid Behavior";
// Guards the library, live set, destroy queue and recorded times.
YOK::CCriticalSection s_CriticalSection("particles");
// Replaced from the render configuration on each BeginLoad.
int PartShutdownTime = 1500;
// Rain values are rewritten by UpdateRain at the start of every Update; Gravity reads RainOffset
// for rain systems.
float RainOffset = 0.0f;
int RainParticleAngle = 0;
float RainParticleScale = 1.0f;
float RainIntensity = 1.0f;

namespace
{

// Script values are in hundredths, so 25 becomes 0.25 after the division in UpdateRain.
ZEK::LuaInt s_lvRainOffset("qv.RainOffset", 0);
ZEK::LuaInt s_lvRainIntensity("qv.RainIntensity", 0);

using Registry = std::map<std::string, CreateBehaviorFunc>;
// Created on the first registration and freed by Done.
Registry* s_pBehaviorFactories = nullptr;

// With no hook installed, each getter below falls back to a fixed default.
float (*s_smokeDensityHook)() = nullptr;
bool (*s_architectModeHook)() = nullptr;
int (*s_frameClockHook)() = nullptr;

std::mutex s_viewMutex;
D3DXMATRIX s_cameraView(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
// Index 1 holds the view from the previous Part_AdvanceMatrices call.
D3DXMATRIX s_partView[2] = {s_cameraView, s_cameraView}; // [0] current, [1] older

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ASCII case-insensitive prefix test; a text shorter than the prefix never matches.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// File suffix the keys drop.
constexpr size_t SuffixLength = 8; // ".par.xml"

} // namespace

class ManagerImpl : public YOK::IXmlReader
{
  public:
    struct Entry
    {
        RenderObj* prototype = nullptr;
        std::string path; // the file it was read from
    };

    // Both sets start with an initial bucket count.
    ManagerImpl() : m_gatherPending(193), m_live(193) {}
    virtual ~ManagerImpl();

    const char* BeginElement(const YOK::IXmlElement* element) override;
    const char* EndElement(const YOK::IXmlElement* element) override;

    // A prototype from the file; ok is false when the file could not be read or parsed to its end.
    // With a block the file system is not asked.
    RenderObj* LoadSingleXml(const char* path, bool& ok, YOK::RCPtr<YOK::IBlock> block = YOK::RCPtr<YOK::IBlock>());
    void LoadFile(const char* path, YOK::RCPtr<YOK::IBlock> block = YOK::RCPtr<YOK::IBlock>());

    // Instances whose GatherRenderData has not yet succeeded; retried on each
    // Manager::GatherRenderData.
    std::unordered_set<IRenderObj*> m_gatherPending;
    // The behaviour being read, owned here until EndElement hands it to the prototype.
    Behavior* m_pCurrent = nullptr;
    // Non-null only inside LoadSingleXml.
    RenderObj* m_pBuilding = nullptr;
    // Keyed by the lower-cased path without its suffix; each entry owns its prototype.
    std::map<YOK::StrID, Entry> m_library;
    std::unordered_set<IRenderObj*> m_live;
    // Freed, and removed from m_live, at the next Update.
    std::vector<IRenderObj*> m_destroyed;
    // The times from the last Update, used to give new instances their birth tick.
    int m_lastAnimTime = 0;
    int m_lastGameTime = 0;
    int m_detailLevel = 100;
    std::string m_path; // the file being parsed, for messages
};

namespace
{
ManagerImpl* s_pImpl = nullptr;
}

ManagerImpl::~ManagerImpl()
{
    for (auto& [key, entry] : m_library)
        delete entry.prototype;
    m_library.clear();
    // An object may be both queued and live, so the set ensures it is deleted once.
    std::unordered_set<IRenderObj*> deleted;
    for (IRenderObj* obj : m_destroyed)
        if (deleted.insert(obj).second)
            delete obj;
    for (IRenderObj* obj : m_live)
        if (deleted.insert(obj).second)
            delete obj;
    m_destroyed.clear();
    m_live.clear();
    m_gatherPending.clear();
    delete m_pCurrent;
    m_pCurrent = nullptr;
}

const char* ManagerImpl::BeginElement(const YOK::IXmlElement* element)
{
    if (element->GetTagStrID() == idBehavior)
    {
        // A behaviour left open by a nested one is dropped.
        delete m_pCurrent;
        m_pCurrent = nullptr;
        const char* type = element->GetAttrib(idType);
        CreateBehaviorFunc create = type != nullptr ? Manager::FindCreateFunc(type) : nullptr;
        // A missing or unregistered type aborts the parse; LoadSingleXml tells this error apart by
        // pointer identity.
        if (create == nullptr)
            return ErrInvalidBehavior;
        m_pCurrent = create();
        return nullptr;
    }
    // Child elements configure the open behaviour; anything outside a behaviour is ignored.
    if (m_pCurrent != nullptr)
        m_pCurrent->BeginElement(element);
    return nullptr;
}

const char* ManagerImpl::EndElement(const YOK::IXmlElement* element)
{
    if (element->GetTagStrID() == idBehavior && m_pCurrent != nullptr)
    {
        Behavior* b = m_pCurrent;
        m_pCurrent = nullptr;
        // PostLoad runs before AddBehavior. The name is taken first because a refused behaviour is
        // deleted inside AddBehavior.
        b->PostLoad();
        const char* name = b->GetName();
        if (m_pBuilding == nullptr || !m_pBuilding->AddBehavior(b))
        {
            // Only a refusal at the behaviour cap is logged; other refusals pass silently.
            if (m_pBuilding != nullptr && m_pBuilding->GetNumBehaviors() >= MaxBehaviors)
                DbgCat_ParticleManager.Print("%s: behavior %s refused, a system holds at most %d behaviors\n",
                                             m_path.c_str(), name, MaxBehaviors);
            // AddBehavior deleted it.
        }
    }
    return nullptr;
}

RenderObj* ManagerImpl::LoadSingleXml(const char* path, bool& ok, YOK::RCPtr<YOK::IBlock> block)
{
    ok = false;
    delete m_pCurrent;
    m_pCurrent = nullptr;
    // A prototype is created even when the parse fails, so callers always get an object they must
    // own or delete.
    m_pBuilding = CreatePrototypeRenderObj();
    m_path = path;

    // A supplied block skips the file system. If opening fails, the parser is given an empty
    // block.
    const char* openError = block ? nullptr : YOK::FS::Open(block, path, 49);
    YOK::RCPtr<YOK::IXmlParser> parser = YOK::XML::CreateXmlParser();
    const char* error = nullptr;
    if (!parser)
        error = YOK::ErrXmlInvalidPointer;
    else
        error = parser->Parse(openError == nullptr ? block : YOK::RCPtr<YOK::IBlock>(), this);
    delete m_pCurrent;
    m_pCurrent = nullptr;

    if (error == ErrInvalidBehavior)
        DbgCat_Debug.Print("%s(%d): Invalid behavior\n", YOK::Debug::OSPath(path).c_str(), 0);
    else if (error != nullptr)
    {
        DbgCat_Debug.Print("%s\n", error);
        DbgCat_Debug.Print("Error parsing xml file: %s (%d : %d) - %s\n", path, parser ? parser->GetLastErrorRow() : -1,
                           parser ? parser->GetLastErrorColumn() : -1,
                           parser && parser->GetLastError() != nullptr ? parser->GetLastError() : "");
    }
    ok = error == nullptr;

    RenderObj* proto = m_pBuilding;
    std::string file = path;
    // Flags come from the file name after the last '/'. For example, "fx/RainHeavy.par.xml" gives
    // "/RainHeavy.par.xml" and sets the rain flag. A path without '/' gets no flags.
    const size_t slash = file.find_last_of('/');
    if (slash != std::string::npos)
    {
        file = file.substr(slash);
        if (StartsWithNoCase(file, "/rain"))
            proto->SetRainFlag();
        if (StartsWithNoCase(file, "/ElectricPowerPlant") || StartsWithNoCase(file, "/OilRefinery") ||
            StartsWithNoCase(file, "/Volcano"))
            proto->SetIsSmokeTypeParticle();
    }
    // Behaviours get the prototype's fps before OptimizeRops and InitBehaviors, so fps-dependent
    // tables such as Tornado's rotations exist before anything else uses them.
    for (int i = 0; i < proto->GetNumBehaviors(); ++i)
        proto->GetBehavior(i)->UpdateTimes(int(proto->GetFps()));
    proto->OptimizeRops();
    proto->InitBehaviors();
    // Ownership of the prototype passes to the caller.
    m_pBuilding = nullptr;
    return proto;
}

void ManagerImpl::LoadFile(const char* path, YOK::RCPtr<YOK::IBlock> block)
{
    bool ok = false;
    // The prototype is stored even when ok is false, so a broken file still occupies its key.
    RenderObj* proto = LoadSingleXml(path, ok, block);
    std::string key = path;
    key.resize(key.size() >= SuffixLength ? key.size() - SuffixLength : 0);
    const YOK::StrID id(Lower(key).c_str());
    Entry& entry = m_library[id];
    // Loading the same key again replaces the prototype. Live instances are re-pointed before the
    // old one is deleted so none keeps a freed pointer.
    if (entry.prototype != nullptr)
    {
        // An earlier file under the same key: its instances now refer to the new prototype.
        for (IRenderObj* obj : m_live)
            if (auto* inst = dynamic_cast<RenderObj*>(obj); inst != nullptr && inst->GetPrototype() == entry.prototype)
                inst->SetPrototype(proto);
        delete entry.prototype;
    }
    entry.prototype = proto;
    entry.path = path;
}

// --- the load task ---------------------------------------------------------------------------------------------

void ParticleProgressiveLoad::BeginLoad()
{
    Manager::BeginLoad();
}

bool ParticleProgressiveLoad::LoadQuant()
{
    // The first quantum only lists and sorts the files, so they load in path order, one per later
    // quantum. With no files the second call completes the load.
    if (!m_started)
    {
        m_started = true;
        m_files.clear();
        YOK::GetFilesListRec(m_files, m_folder.c_str(), "*.par.xml");
        std::sort(m_files.begin(), m_files.end());
        m_next = 0;
        return true;
    }
    if (m_next < m_files.size())
    {
        Manager::LoadFile(m_files[m_next].c_str());
        ++m_next;
    }
    if (m_next >= m_files.size())
        m_complete = true;
    return true;
}

// --- the facade -------------------------------------------------------------------------------------------------

ParticleProgressiveLoad* Manager::PrecacheProgressiveLoad(const char* folder)
{
    return new ParticleProgressiveLoad(folder);
}

void Manager::BeginLoad()
{
    PartShutdownTime = int(RenderConfig::PartShutdownTime);
    if (s_pImpl == nullptr)
        s_pImpl = new ManagerImpl();
}

bool Manager::Exists()
{
    return s_pImpl != nullptr;
}

void Manager::LoadFile(const char* path)
{
    if (s_pImpl == nullptr || path == nullptr)
        return;
    YOK::CCriticalSectionGuard guard(s_CriticalSection);
    s_pImpl->LoadFile(path);
}

void Manager::LoadFromMemory(const char* path, const void* data, size_t size)
{
    // The block API takes a 32-bit size, so larger data is ignored.
    if (s_pImpl == nullptr || path == nullptr || size > 0xFFFFFFFFu)
        return;
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(4096);
    // A failed resize or write drops the load without a message.
    if (block->SetSize(uint32_t(size)) != nullptr || (size != 0 && block->Write(0, data, uint32_t(size)) != nullptr))
        return;
    YOK::CCriticalSectionGuard guard(s_CriticalSection);
    s_pImpl->LoadFile(path, block);
}

// The pointer is returned after the lock is released. It stays valid until a later LoadFile under
// the same key deletes that prototype.
const RenderObj* Manager::GetPrototype(const YOK::StrID& key)
{
    if (s_pImpl == nullptr)
        return nullptr;
    YOK::CCriticalSectionGuard guard(s_CriticalSection);
    auto found = s_pImpl->m_library.find(key);
    return found != s_pImpl->m_library.end() ? found->second.prototype : nullptr;
}

int Manager::GetNumPrototypes()
{
    return s_pImpl != nullptr ? int(s_pImpl->m_library.size()) : 0;
}

void Manager::RegisterCreateFunc(const char* typeName, CreateBehaviorFunc create)
{
    if (typeName == nullptr)
        return;
    // Registering a name again replaces its factory.
    if (s_pBehaviorFactories == nullptr)
        s_pBehaviorFactories = new Registry();
    (*s_pBehaviorFactories)[typeName] = create;
}

CreateBehaviorFunc Manager::FindCreateFunc(const char* typeName)
{
    if (s_pBehaviorFactories == nullptr || typeName == nullptr)
        return nullptr;
    auto found = s_pBehaviorFactories->find(typeName);
    return found != s_pBehaviorFactories->end() ? found->second : nullptr;
}

IRenderObj* Manager::CreateRenderObj(const YOK::StrID& name)
{
    if (s_pImpl == nullptr)
        return nullptr;
    YOK::CCriticalSectionGuard guard(s_CriticalSection);
    auto found = s_pImpl->m_library.find(name);
    if (found == s_pImpl->m_library.end() || found->second.prototype == nullptr)
        return nullptr;
    IRenderObj* clone = found->second.prototype->Clone();
    const int64_t time = clone->IsGameTimeAnimated() ? s_pImpl->m_lastGameTime : s_pImpl->m_lastAnimTime;
    // The birth tick is the last Update's time in ticks; for example, 12000 ms at 30 fps gives
    // tick 360. The instance is both live and queued for gathering.
    clone->SetBirthTick(int(time * int64_t(clone->GetFps()) / 1000));
    s_pImpl->m_live.insert(clone);
    s_pImpl->m_gatherPending.insert(clone);
    return clone;
}

bool Manager::DoExist(const YOK::StrID& name)
{
    if (s_pImpl == nullptr)
        return false;
    YOK::CCriticalSectionGuard guard(s_CriticalSection);
    return s_pImpl->m_library.count(name) != 0;
}

namespace
{
void UpdateRain()
{
    // The offset is clamped to [-1,1]. If the resulting vector has almost no x/y part, the
    // previous angle is kept while the scale drops to about 0.
    RainOffset = std::clamp(float(int(s_lvRainOffset)) / 100.0f, -1.0f, 1.0f);
    const D3DXMATRIX& m = GetParticleViewMatrix(false);
    // Rows 1 and 3 of the 3×3 part weighted by the offset and −1.
    D3DXVECTOR3 v(RainOffset * m._11 - m._31, RainOffset * m._12 - m._32, RainOffset * m._13 - m._33);
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > 0.0f)
        v /= length;
    const float planar = v.x * v.x + v.y * v.y;
    if (std::fabs(planar) > 1e-6f)
        RainParticleAngle = int(std::asin(std::clamp(v.x / std::sqrt(planar), -1.0f, 1.0f)) * 57.29577951308232);
    RainParticleScale = std::sqrt(planar);
    RainIntensity = std::clamp(float(int(s_lvRainIntensity)) / 100.0f, 0.0f, 1.0f);
}
} // namespace

void Manager::Update(int animationTime, int gameTime)
{
    if (s_pImpl == nullptr)
        return;
    // Static so its storage is reused between calls, which means Update must not run on two
    // threads at once.
    static std::vector<IRenderObj*> s_snapshot;
    {
        YOK::CCriticalSectionGuard guard(s_CriticalSection);
        UpdateRain();
        for (IRenderObj* obj : s_pImpl->m_destroyed)
        {
            // Removed from the live set before deletion so the snapshot below cannot contain freed
            // objects.
            s_pImpl->m_live.erase(obj);
            delete obj;
        }
        s_pImpl->m_destroyed.clear();
        s_snapshot.assign(s_pImpl->m_live.begin(), s_pImpl->m_live.end());
    }
    {
        YOK::CCriticalSectionGuard guard(g_csParticlesUpdate);
        for (IRenderObj* obj : s_snapshot)
        {
            const int64_t f = obj->GetFps();
            // Systems with fps 0 never tick.
            if (f == 0)
                continue;
            const int64_t now = obj->IsGameTimeAnimated() ? gameTime : animationTime;
            for (;;)
            {
                const int64_t c = obj->GetCurrentTick();
                const int64_t b = obj->GetBirthTick();
                // 64-bit: the tick numbers times 1000 outgrow an int after long play.
                const int64_t t = b * 1000 / f + (c + 1) * 1000 / f;
                if (now < t)
                {
                    // The clock went back: the next tick becomes one step after now (a birth tick of now
                    // alone would leave an instance older than 5 s waiting for ever).
                    if (now + 5000 < t)
                        obj->SetBirthTick(int(now * f / 1000 - c));
                    break;
                }
                if (!obj->Update(int(b + c + 1), int(t)))
                    break;
            }
        }
        // The view history moves one step per Update, after every instance has ticked with the
        // same matrices.
        Part_AdvanceMatrices();
    }
    // New instances take their birth tick from these, under the manager's lock.
    YOK::CCriticalSectionGuard guard(s_CriticalSection);
    s_pImpl->m_lastAnimTime = animationTime;
    s_pImpl->m_lastGameTime = gameTime;
}

void Manager::GatherRenderData()
{
    if (s_pImpl == nullptr)
        return;
    YOK::CCriticalSectionGuard guard(s_CriticalSection);
    for (auto it = s_pImpl->m_gatherPending.begin(); it != s_pImpl->m_gatherPending.end();)
    {
        // Instances stay queued until their gather succeeds.
        if ((*it)->GatherRenderData())
            it = s_pImpl->m_gatherPending.erase(it);
        else
            ++it;
    }
}

void Manager::Reload()
{
    if (s_pImpl == nullptr)
        return;
    // Both locks are held, update lock first, so no instance ticks while prototypes change.
    YOK::CCriticalSectionGuard update(g_csParticlesUpdate);
    YOK::CCriticalSectionGuard guard(s_CriticalSection);
    for (auto& [key, entry] : s_pImpl->m_library)
    {
        bool ok = false;
        // Each file is re-read from its path, including entries first given from memory. A good
        // result is copied into the existing prototype, keeping instance pointers valid; a failure
        // keeps the old one. The fresh copy is always deleted.
        RenderObj* fresh = s_pImpl->LoadSingleXml(entry.path.c_str(), ok);
        if (ok && entry.prototype != nullptr)
            entry.prototype->CloneFrom(fresh);
        else
            DbgCat_Debug.Critical("Reloading of particle system %s failed\n", entry.path.c_str());
        delete fresh;
    }
    for (IRenderObj* obj : s_pImpl->m_live)
        obj->CloneFromPrototype();
    // Every instance re-copies its prototype and must gather its render data again.
    s_pImpl->m_gatherPending = s_pImpl->m_live;
}

void Manager::SetDetailLevel(int percent)
{
    if (s_pImpl != nullptr)
        s_pImpl->m_detailLevel = percent;
}

int Manager::GetDetailLevel()
{
    return s_pImpl != nullptr ? s_pImpl->m_detailLevel : 100;
}

int Manager::GetNumSimObjects()
{
    if (s_pImpl == nullptr)
        return 0;
    YOK::CCriticalSectionGuard guard(s_CriticalSection);
    return int(s_pImpl->m_live.size());
}

void Manager::ResetTime()
{
    if (s_pImpl == nullptr)
        return;
    YOK::CCriticalSectionGuard guard(s_CriticalSection);
    s_pImpl->m_lastAnimTime = s_pImpl->m_lastGameTime = 0;
}

void Manager::Reset()
{
    if (s_pImpl != nullptr)
        s_pImpl->m_live.clear();
}

void Manager::Done()
{
    // The implementation goes first, deleting prototypes, queued and live instances; then the
    // factory registry.
    delete s_pImpl;
    s_pImpl = nullptr;
    delete s_pBehaviorFactories;
    s_pBehaviorFactories = nullptr;
}

void BootLoadParticles(const char* folder)
{
    // Runs the progressive load to completion on the calling thread.
    std::unique_ptr<ParticleProgressiveLoad> load(Manager::PrecacheProgressiveLoad(folder));
    load->BeginLoad();
    while (!load->IsLoadComplete())
        load->LoadQuant();
    load->EndLoad();
}

void RenderObjDestroyed(IRenderObj* object)
{
    if (object == nullptr)
        return;
    // Without a manager, the object is deleted at once; otherwise it waits for the next Update.
    if (s_pImpl == nullptr)
    {
        delete object;
        return;
    }
    YOK::CCriticalSectionGuard guard(s_CriticalSection);
    s_pImpl->m_destroyed.push_back(object);
    // Removed from gathering so GatherRenderData never touches a queued object.
    s_pImpl->m_gatherPending.erase(object);
}

// --- shell hooks and view matrices ------------------------------------------------------------------------------

void SetSmokeDensityHook(float (*hook)())
{
    s_smokeDensityHook = hook;
}

float GetSmokeDensityFactor()
{
    return s_smokeDensityHook != nullptr ? s_smokeDensityHook() : 1.0f;
}

void SetArchitectModeHook(bool (*hook)())
{
    s_architectModeHook = hook;
}

bool IsArchitectMode()
{
    return s_architectModeHook != nullptr && s_architectModeHook();
}

void SetFrameClockHook(int (*hook)())
{
    s_frameClockHook = hook;
}

int GetFrameClockMs()
{
    // Without a hook the clock reads 0, which freezes Wind's time term.
    return s_frameClockHook != nullptr ? s_frameClockHook() : 0;
}

void SetParticleCameraView(const D3DXMATRIX& view)
{
    std::lock_guard<std::mutex> lock(s_viewMutex);
    s_cameraView = view;
}

D3DXMATRIX GetParticleCameraView()
{
    std::lock_guard<std::mutex> lock(s_viewMutex);
    return s_cameraView;
}

void Part_AdvanceMatrices()
{
    std::lock_guard<std::mutex> lock(s_viewMutex);
    // The current view becomes the older one, and the latest camera view becomes current.
    s_partView[1] = s_partView[0];
    s_partView[0] = s_cameraView;
}

const D3DXMATRIX& GetParticleViewMatrix(bool older)
{
    return s_partView[older ? 1 : 0];
}

} // namespace QV::Particles
