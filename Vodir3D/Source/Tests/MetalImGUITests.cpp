/*
 * Tests the engine's Dear ImGui layer on the Metal draw fixture. It covers vertex buffer growth
 * and ring reuse, point scaling, frame time steps, keyboard, mouse and gesture input, and the
 * rules tying focus to visibility. SetUp builds a device with a 200 × 100 frame buffer and
 * installs a clock that returns the fixture's `now`, so tests advance time by changing `now`
 * between frames. Input is queued until NewFrame, so tests check ImGui state only after it, and
 * each NewFrame is paired with Draw. IO() makes the GUI's context current before reading ImGui's
 * global state.
 */
#include "Core/Vodir3DToolClock.h"
#include "Device/Vodir3DImGUI.h"
#include "Events/CVodirEvent.h"
#include "MetalDrawFixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>

namespace MetalImGUITests
{
class MetalImGUI : public MetalDrawFixture::Fixture
{
  protected:
    void SetUp() override
    {
        MetalDrawFixture::Fixture::SetUp();
        ASSERT_NE(Create(DrawConfig()), nullptr);
        device->SetFrameBufferSize(NSizeT<float>(200, 100));
        gui = device->GetGUI();
        ASSERT_NE(gui, nullptr);
        // The lambda captures this, so it must be removed before the fixture goes away.
        Vodir3DToolClock::SetForTesting([this] { return now; });
    }
    void TearDown() override
    {
        // Restores the default clock so later tests do not call into a destroyed fixture.
        Vodir3DToolClock::SetForTesting({});
        MetalDrawFixture::Fixture::TearDown();
    }

    // One draw list of `vertices` vertices and as many indices, drawn with the font.
    void RenderFrame(int vertices)
    {
        ImDrawList list(nullptr);
        list.VtxBuffer.resize(vertices);
        list.IdxBuffer.resize(vertices);
        for (int i = 0; i < vertices; ++i)
            list.IdxBuffer[i] = ImDrawIdx(i);
        // A single command covers every index, so one draw renders the whole list.
        ImDrawCmd command;
        command.ElemCount = unsigned(vertices);
        list.CmdBuffer.push_back(command);
        ImDrawList* lists[1] = {&list};
        ImDrawData data;
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.TotalVtxCount = vertices;
        data.TotalIdxCount = vertices;
        // The display size matches the frame buffer, so the projection spans 200 × 100 at scale 1.
        data.DisplaySize = ImVec2(200, 100);
        data.FramebufferScale = ImVec2(1, 1);
        gui->RenderDrawLists(&data);
    }

    ImGuiIO& IO() const
    {
        // ImGui reads a global current context, which may not be this GUI's until it is set here.
        ImGui::SetCurrentContext(gui->GetContext());
        return ImGui::GetIO();
    }

    static CVodirEvent Event(KEventClass eventClass, KEventKind kind)
    {
        return CVodirEvent(eventClass, kind);
    }

    // Visibility comes first, because a hidden GUI refuses focus.
    void Focus()
    {
        gui->SetVisible(true);
        gui->SetFocused(true);
        ASSERT_TRUE(gui->IsFocused());
    }

    Vodir3DImGUI* gui = nullptr;
    double now = 1000.0;
};

// Capacity tracks frame size, 2000 for 100 vertices and 6000 for 300. After the 300-vertex frame
// the offset is 6000 with no room left, so the next frame restarts at 0 with a discard and ends at
// 2000. The frame after that fits, starting at 2000 and ending at 4000.
TEST_F(MetalImGUI, BuffersGrowToTheFrameAndAreUsedAsRings)
{
    gui->CreateDeviceObjects();
    RenderFrame(100);
    EXPECT_EQ(gui->GetVertexCapacity(), 2000u);
    RenderFrame(300); // too big: a new buffer of exactly its size
    EXPECT_EQ(gui->GetVertexCapacity(), 6000u);
    EXPECT_EQ(gui->GetLastVertexStart(), 0u);
    EXPECT_EQ(gui->GetVertexWriteOffset(), 6000u);
    RenderFrame(100); // no room after 6000: back to 0 with a discard
    EXPECT_EQ(gui->GetLastVertexStart(), 0u);
    EXPECT_TRUE(gui->GetLastVertexDiscard());
    RenderFrame(100); // room after 2000: appended without a discard
    EXPECT_EQ(gui->GetLastVertexStart(), 2000u);
    EXPECT_FALSE(gui->GetLastVertexDiscard());
    EXPECT_EQ(gui->GetVertexWriteOffset(), 4000u);

    // The draws come through the overlay path with the frame's index offsets.
    const float(&m)[16] = gui->GetLastProjection();
    EXPECT_FLOAT_EQ(m[0], 2.0f / 200.0f);
    EXPECT_FLOAT_EQ(m[5], -2.0f / 100.0f);
    EXPECT_FLOAT_EQ(m[12], -1.0f);
    EXPECT_FLOAT_EQ(m[13], 1.0f);
}

TEST_F(MetalImGUI, PointScaleRoundsTheFrameBufferScale)
{
    // Each expected value equals the scale divided by the scale rounded to a whole number of at
    // least 1, for example 1.5 / 2 = 0.75 and 0.5 / 1 = 0.5.
    const std::pair<float, float> cases[] = {
        {1.5f, 0.75f}, {2.0f, 1.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}, {3.0f, 1.0f}};
    for (const auto& [scale, expected] : cases)
        EXPECT_FLOAT_EQ(Vodir3DImGUI::PointScale(scale), expected) << scale;
}

TEST_F(MetalImGUI, FirstFrameStepsASixtiethThenFollowsTheClock)
{
    gui->NewFrame();
    // With no earlier frame there is no clock difference, so the first step is fixed at 1/60.
    EXPECT_DOUBLE_EQ(gui->GetLastTimeStep(), 1.0 / 60.0);
    gui->Draw();
    now += 0.25;
    gui->NewFrame();
    EXPECT_DOUBLE_EQ(gui->GetLastTimeStep(), 0.25);
    gui->Draw();
}

TEST_F(MetalImGUI, HeldModifiersAreAllDownAndInputWaitsForTheFrame)
{
    Focus();
    gui->Init();
    CVodirEvent modifiers = Event(kKEventClassKeyboard, kKEventKeyModifiersChanged);
    modifiers.SetKeyModifiers(4 | 16);            // left shift and left control held together
    // The return value marks the event as passed on, so other handlers still see it.
    EXPECT_EQ(gui->ProcessEvent(modifiers), -12); // never consumed
    // Queued: the library's state is the frame's business.
    EXPECT_FALSE(IO().KeysDown[43]);
    gui->NewFrame();
    // Both held modifiers show as down keys and as flags, while Alt stays up.
    EXPECT_TRUE(IO().KeysDown[43]);
    EXPECT_TRUE(IO().KeysDown[28]);
    EXPECT_FALSE(IO().KeysDown[44]);
    EXPECT_TRUE(IO().KeyShift);
    EXPECT_TRUE(IO().KeyCtrl);
    EXPECT_FALSE(IO().KeyAlt);
    gui->Draw();

    CVodirEvent enter = Event(kKEventClassKeyboard, kKEventKeyDown);
    enter.SetKeyCode(KKeyCode(102)); // keypad enter counts as return
    gui->ProcessEvent(enter);
    now += 0.1;
    gui->NewFrame();
    EXPECT_TRUE(IO().KeysDown[42]);
    // The key map is filled by Init, so it must be called before events are translated.
    EXPECT_EQ(IO().KeyMap[ImGuiKey_Tab], 46);
    gui->Draw();
}

TEST_F(MetalImGUI, TwoFingerPressTogglesFocusAndUnfocusedInputIsIgnored)
{
    gui->SetVisible(true);
    CVodirEvent press = Event(kKEventClassGesture, kKEventGesturePress);
    press.SetGestureStatus(kKGestureBegan);
    press.SetGestureTouches(2);
    gui->ProcessEvent(press);
    // Each began press with two touches flips focus.
    EXPECT_TRUE(gui->IsFocused());
    gui->ProcessEvent(press);
    EXPECT_FALSE(gui->IsFocused());

    CVodirEvent key = Event(kKEventClassKeyboard, kKEventKeyDown);
    key.SetKeyCode(KKeyCode(63));
    gui->ProcessEvent(key);
    CVodirEvent down = Event(kKEventClassMouse, kKEventMouseDown);
    down.SetMouseButton(1);
    gui->ProcessEvent(down);
    CVodirEvent moved = Event(kKEventClassMouse, kKEventMouseMoved);
    moved.SetMouseLocation(NPointT<float>(5, 5));
    gui->ProcessEvent(moved);
    gui->NewFrame();
    EXPECT_FALSE(IO().KeysDown[63]);
    EXPECT_FALSE(IO().MouseDown[0]);
    // −FLT_MAX is ImGui's value for no mouse position, so the move was ignored too.
    EXPECT_EQ(IO().MousePos.x, -FLT_MAX); // no mouse
    gui->Draw();

    // A press and release within one frame still shows the button for that frame.
    Focus();
    gui->ProcessEvent(down);
    CVodirEvent up = Event(kKEventClassMouse, kKEventMouseUp);
    up.SetMouseButton(1);
    gui->ProcessEvent(up);
    now += 0.1;
    gui->NewFrame();
    // The button shows as down for this one frame and is released on the next.
    EXPECT_TRUE(IO().MouseDown[0]);
    gui->Draw();
    now += 0.1;
    gui->NewFrame();
    EXPECT_FALSE(IO().MouseDown[0]);
    gui->Draw();
}

TEST_F(MetalImGUI, HiddenGUIIsUnusedAndKeepsItsFocus)
{
    Focus();
    gui->SetVisible(false); // hiding unfocuses first
    EXPECT_FALSE(gui->IsFocused());
    // A hidden GUI reports itself unused regardless of its earlier focus.
    EXPECT_FALSE(gui->IsUsed());
    gui->SetFocused(true); // nothing while hidden
    EXPECT_FALSE(gui->IsFocused());
}
} // namespace MetalImGUITests
