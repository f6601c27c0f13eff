// The script terminal target: records reach the "terminal" functions by name, "break" consumes them, and a
// two-finger press in the top corners opens the on-screen keyboard.
#include "luaTerminalTarget.h"
#include "zekScriptFixture.h"

#include <Events/CVodirEvent.h>

namespace luaTerminalTargetTests
{

// Fake on-screen keyboard whose state the terminal links read and change; shown and hidden count
// the calls.
struct Keyboard
{
    bool visible = false;
    int shown = 0, hidden = 0;
};
Keyboard g_keyboard;

// Each handler appends a name:args entry to seen. A 'break' return consumes the record: the char
// x, LButtonDown and every system record. Seen returns the log and clears it.
const char* const kScripts = R"(
seen = {}
terminal.KbEvent = function(name, ch, vk, rep) seen[#seen + 1] = name .. ':' .. ch .. ':' .. vk .. ':' .. tostring(rep)
    if ch == 'x' then return 'break' end end
terminal.MouseEvent = function(name, pt) seen[#seen + 1] = name .. ':' .. pt:x() .. ',' .. pt:y()
    if name == 'LButtonDown' then return 'break' end end
terminal.SysEvent = function(name) seen[#seen + 1] = name return 'break' end
terminal.GestureEvent = function(name, g) seen[#seen + 1] = name end
function Seen() local s = table.concat(seen, ' ') seen = {} return s end
)";

class TerminalTarget : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The keyboard state is reset and the real links saved before the fakes are installed, and
        // all of this happens before the terminal functions load.
        g_keyboard = Keyboard();
        m_old = ZEK::GetLuaTerminalLinks();
        ZEK::LuaTerminalLinks& links = ZEK::GetLuaTerminalLinks();
        links.keyboardVisible = [] { return g_keyboard.visible; };
        links.hideKeyboard = [] {
            ++g_keyboard.hidden;
            g_keyboard.visible = false;
        };
        links.showKeyboard = [] {
            ++g_keyboard.shown;
            g_keyboard.visible = true;
        };
        // A fixed 1024x768 screen, against which the top-corner checks below measure touch
        // positions.
        links.screenSize = [](int& w, int& h) {
            w = 1024;
            h = 768;
            return true;
        };
        ZEK::LoadLuaTerminalFuncs(L);
        ASSERT_EQ(Run(kScripts), "");
    }
    void TearDown() override
    {
        ZEK::GetLuaTerminalLinks() = m_old;
        ScriptTest::TearDown();
    }

    // Builds a gesture with two touch points; the defaults sit mid-screen, away from any corner.
    static CVodirEvent Gesture(KEventKind kind, KGestureStatus status, int touches, float x0 = 500, float y0 = 500,
                               float x1 = 600, float y1 = 500)
    {
        CVodirEvent e(kKEventClassNone, kind);
        e.SetGestureStatus(status);
        e.SetGestureTouches(touches);
        e.SetTouchLocation(NPointT<float>(x0, y0), 0);
        e.SetTouchLocation(NPointT<float>(x1, y1), 1);
        return e;
    }

    ZEK::CLuaTerminalTarget target;

  private:
    ZEK::LuaTerminalLinks m_old;
};

TEST_F(TerminalTarget, RecordsReachTheScriptsByName)
{
    using namespace YOK::Terminal;
    // The return is false only when a script handler broke the record, as for x below. The unnamed
    // kind 7 never reaches the scripts, as the Seen log shows.
    EXPECT_TRUE(target.Keyboard({KbdChar, -1, u'a', false}));
    EXPECT_FALSE(target.Keyboard({KbdChar, -1, u'x', false}));
    EXPECT_TRUE(target.Keyboard({KbdKeyUp, 65, u'A', true}));
    EXPECT_TRUE(target.Keyboard({EKeyboardEvent(7), 65, u'A', false}));
    EXPECT_EQ(Run("return Seen()"), "KbdChar:a:-1:false KbdChar:x:-1:false KbdKeyUp:A:65:true");

    // Return hides a shown on-screen keyboard before the scripts see it.
    g_keyboard.visible = true;
    // Return with the keyboard shown hides it, and the record still goes on.
    EXPECT_TRUE(target.Keyboard({KbdKeyDown, 13, u'\r', false}));
    EXPECT_EQ(g_keyboard.hidden, 1);

    // Moves stay out while terminal.ReceiveMouseMove is 0.
    EXPECT_TRUE(target.Mouse({MouseMove, 1, 2, 0}));
    EXPECT_TRUE(target.Mouse({MousePos, 3, 4, 0}));
    EXPECT_TRUE(target.Mouse({MouseWheel, 0, 0, 0}));
    EXPECT_TRUE(target.Mouse({MouseWheel, 0, 0, 120}));
    // The scripts break LButtonDown, so it returns false; unnamed kinds pass through.
    EXPECT_FALSE(target.Mouse({LButtonDown, 5, 6, 0}));
    EXPECT_TRUE(target.Mouse({EMouseEvent(12), 5, 6, 0}));
    EXPECT_FALSE(target.System(SystemActivate));
    EXPECT_TRUE(target.System(ESystemEvent(3)));
    // Clears the log so that only the move sent after the switch is checked.
    Run("Seen()");
    EXPECT_EQ(Run("SetVar('terminal.ReceiveMouseMove', 1)"), "");
    EXPECT_TRUE(target.Mouse({MouseMove, 1, 2, 0}));
    EXPECT_EQ(Run("return Seen()"), "MouseMove:1,2");

    // No terminal function: the record goes on.
    EXPECT_EQ(Run("terminal.SysEvent = nil"), "");
    // With no SysEvent function left, nothing can consume the record, so it returns true.
    EXPECT_TRUE(target.System(SystemSize));
}

TEST_F(TerminalTarget, TopCornerPressOpensTheKeyboard)
{
    // On 1024x768, touches at (10,20) and (1000,30) lie in the two top corners: the keyboard is
    // shown, the gesture is consumed and the scripts never see it.
    EXPECT_FALSE(target.Gesture(Gesture(kKEventGesturePress, kKGestureBegan, 2, 10, 20, 1000, 30)));
    EXPECT_EQ(g_keyboard.shown, 1);
    EXPECT_EQ(Run("return Seen()"), "");
    // Shown already: consumed without showing it again.
    EXPECT_FALSE(target.Gesture(Gesture(kKEventGesturePress, kKGestureBegan, 2, 1000, 30, 10, 20)));
    EXPECT_EQ(g_keyboard.shown, 1);

    // One touch at y 500 is out of the corners, so the press goes to the scripts. The names join
    // kind and status, as in PressBegan, while the unnamed kind 3 gives only its status.
    EXPECT_TRUE(target.Gesture(Gesture(kKEventGesturePress, kKGestureBegan, 2, 10, 500, 1000, 30)));
    EXPECT_TRUE(target.Gesture(Gesture(kKEventGestureTap, kKGestureFinished, 1)));
    EXPECT_TRUE(target.Gesture(Gesture(KEventKind(3), kKGestureUpdated, 1)));
    EXPECT_EQ(Run("return Seen()"), "PressBegan TapFinished Updated");
}

TEST_F(TerminalTarget, KeyConstantsAndQueries)
{
    EXPECT_EQ(ZEK::VKConstName("HOME"), "vkHome");
    EXPECT_EQ(ZEK::VKConstName("NUMPAD5"), "vkNumpad5");
    // A name that cannot form a constant gives an empty result.
    EXPECT_EQ(ZEK::VKConstName("NUMPAD/"), "");
    EXPECT_EQ(Run("return type(const.vkHome), terminal.IsKeyPressed('x'), #{terminal.IsLRMMouseButtonPressed()}"),
              "number|false|3");
    // Bad arguments make SetMousePos return nil.
    EXPECT_EQ(Run("return terminal.SetMousePos(5)"), "nil");
}

} // namespace luaTerminalTargetTests
