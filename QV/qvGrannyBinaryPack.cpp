/*
 * Looks up meshes and animations by name in two maps that all callers share, behind one mutex.
 * Names are lower-cased into keys, so lookups ignore case. Shutdown empties both maps under the
 * same lock.
 */
#include "qvGrannyBinaryPack.h"

#include <cctype>
#include <mutex>
#include <string>
#include <unordered_map>

#include "crStrID.h"
#include "qvMesh.h"
#include "reRenderAnim.h"

namespace QV
{

namespace
{

struct Packs
{
    std::mutex lock; // lookups may come from several threads
    // Both maps start with 193 buckets.
    std::unordered_map<YOK::StrID, YOK::RCPtr<IMesh>> meshes{193};
    std::unordered_map<YOK::StrID, YOK::RCPtr<IRenderAnim>> animations{193};
    bool split = false;
};

Packs& State()
{
    static Packs packs;
    return packs;
}

// "Hero.GR2" and "hero.gr2" yield the same key.
YOK::StrID LowerKey(const char* name)
{
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower((unsigned char)c));
    return YOK::StrID(lower.c_str());
}

} // namespace

bool GrannyBinaryPack::GetMesh(const char* name, YOK::RCPtr<IMesh>& out)
{
    if (name == nullptr)
        return false;
    const YOK::StrID key = LowerKey(name);
    std::lock_guard<std::mutex> guard(State().lock);
    auto found = State().meshes.find(key);
    // On a miss, false is returned and out is left untouched.
    if (found == State().meshes.end())
        return false;
    out = found->second;
    return true;
}

bool GrannyBinaryPack::GetAnimation(const char* name, YOK::RCPtr<IRenderAnim>& out)
{
    if (name == nullptr)
        return false;
    const YOK::StrID key = LowerKey(name);
    std::lock_guard<std::mutex> guard(State().lock);
    auto found = State().animations.find(key);
    if (found == State().animations.end())
        return false;
    out = found->second;
    return true;
}

void GrannyBinaryPack::Shutdown()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().meshes.clear();
    State().animations.clear();
}

// Written without taking the mutex.
void GrannyBinaryPack::SetSplitMeshBuffers(bool split) { State().split = split; }

} // namespace QV
