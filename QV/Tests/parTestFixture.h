#pragma once

// Particle tests: effect files in an in-memory file system, the behaviour registry and a manager, and helpers
// that build an effect from behaviour snippets and tick an instance by hand.

#include "FileSystems/fsFacade.h"
#include "Particles/parManager.h"
#include "Particles/parSystem.h"
#include "YOKMemFS.h"
#include "crRandom.h"
#include "zekRandom.h"

#include <gtest/gtest.h>

#include <string>

namespace parTestFixture
{

// <my:behavior my:type="type"> body </my:behavior>
inline std::string Behavior(const std::string& type, const std::string& body)
{
    return "<my:behavior my:type=\"" + type + "\">" + body + "</my:behavior>";
}

// <tag my:value="value"/>
inline std::string Value(const std::string& tag, const std::string& value)
{
    return "<my:" + tag + " my:value=\"" + value + "\"/>";
}

inline std::string Effect(const std::string& behaviours)
{
    return "<?xml version=\"1.0\"?><my:particle-system>" + behaviours + "</my:particle-system>";
}

// A plain emitter: rate, cap, lifetime (seconds) and any further parameters.
inline std::string Emitter(const std::string& rate, const std::string& cap, const std::string& life,
                           const std::string& more = "")
{
    return Behavior("emitter", Value("parts-per-sec", rate) + Value("max-live-count", cap) +
                                   "<my:lifetime my:min=\"" + life + "\" my:max=\"" + life + "\"/>" + more);
}

class ParticleTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        files = new YOKMemFS::MemFS();
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
        QV::Particles::RegisterBehaviors();
        QV::Particles::Manager::BeginLoad();
        m_savedGenerator = YOK::g_pAsyncRandomGenerator;
        YOK::g_pAsyncRandomGenerator = &m_generator;
        ZEK::AsyncSetSeed(1234);
    }
    void TearDown() override
    {
        QV::Particles::Manager::Done();
        YOK::FS::Done();
        files.Reset();
        YOK::g_pAsyncRandomGenerator = m_savedGenerator;
    }

    // Writes the effect file and loads it; returns its key.
    YOK::StrID Load(const std::string& path, const std::string& behaviours)
    {
        files->AddFile(path, Effect(behaviours));
        QV::Particles::Manager::LoadFile(path.c_str());
        std::string key = path.substr(0, path.size() - 8);
        for (char& c : key)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return YOK::StrID(key.c_str());
    }

    // A placed instance of a fresh effect (identity transforms); the manager owns it.
    QV::Particles::RenderObj* Instance(const std::string& behaviours, const std::string& path = "Particles/t.par.xml")
    {
        auto* obj = static_cast<QV::Particles::RenderObj*>(QV::Particles::Manager::CreateRenderObj(Load(path, behaviours)));
        if (obj != nullptr)
            obj->UpdateTransforms(Identity(), Identity());
        return obj;
    }

    // Runs ticks 1..n after the instance's current tick (time advances 1000 / fps per tick).
    static void Tick(QV::Particles::RenderObj* obj, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const int next = obj->GetCurrentTick() + 1;
            obj->Update(obj->GetBirthTick() + next, next * 1000 / int(obj->GetFps()));
        }
    }

    static D3DXMATRIX Identity()
    {
        D3DXMATRIX m;
        QV::Particles::SetIdentity(m);
        return m;
    }

    YOK::RCPtr<YOKMemFS::MemFS> files;

  private:
    YOK::RandomGenMercenneTwister m_generator;
    YOK::RandomGenMercenneTwister* m_savedGenerator = nullptr;
};

} // namespace parTestFixture
