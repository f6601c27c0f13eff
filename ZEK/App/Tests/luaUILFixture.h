// Fixture for the "UIL" script table: a script state with the table registered over the drawing layer without
// a device, images as small Targa files of the engine file system, and a clock the test sets.
#pragma once

#include "luaUIL.h"

#include "qvBinkPlayer.h"
#include "qvBinkWrapper.h"
#include "qvUIL.h"
#include "qvUILLink.h"
#include "zekFileFixture.h"

#include <string>

namespace luauiltest
{

class Link : public QV::UILLink
{
  public:
    uint32_t GetNumFrames() override { return frame; }
    uint32_t GetGameRealTime() override { return now; }
    uint32_t GetScriptRealTime() override { return now; }
    uint32_t GetTickCount() override { return now; }
    int FindTextureID(const char*) override { return -1; }

    uint32_t frame = 1;
    uint32_t now = 5000;
};

inline std::string Targa(int width, int height)
{
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = char(width);
    file[14] = char(height);
    file[16] = 32;
    file[17] = 0x28;
    file.append(size_t(width) * height * 4, '\x7F');
    return file;
}

inline YOK::Box Box(int x1, int y1, int x2, int y2)
{
    return {{x1, y1, YOK::kUnsetZ}, {x2, y2, YOK::kUnsetZ}};
}

class UILTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        QV::SetUILLink(&link);
        Reset();
        ZEK::LuaInitUIL(L);
        Put("frame.tga", Targa(8, 4));
    }

    void TearDown() override
    {
        Reset();
        QV::SetUILLink(nullptr);
        ScriptFileTest::TearDown();
        // Movies whose script objects went with the state.
        QV::BinkWrapper::FreeCollected();
    }

    static void Reset()
    {
        using QV::UIL;
        UIL::DoneTransitions();
        UIL::s_layers.clear();
        UIL::s_items.clear();
        UIL::s_animParams.clear();
        UIL::s_blendItems.clear();
        UIL::s_imageDescs.clear();
        UIL::s_imageIndex.clear();
        UIL::s_currentTransition = nullptr;
        UIL::SetSecondTexture(nullptr, Box(0, 0, 0, 0), true, true, 0, nullptr);
        UIL::SetColor(0xFFFFFFFF);
        UIL::SetDesaturation(0);
        UIL::SetFont(0u);
        UIL::SetClip(Box(0, 0, 1000, 1000));
        UIL::EnableInvalidate(true);
    }

    // Runs a rebuild as the game-state loop does once per engine frame.
    void Rebuild()
    {
        ++link.frame;
        QV::UIL::Invalidate();
        QV::UIL::Build();
    }

    Link link;
};

} // namespace luauiltest
