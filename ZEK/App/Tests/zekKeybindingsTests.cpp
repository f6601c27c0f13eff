/*
 * Tests the key binding layer against a Lua table whose __index logs every binding name asked for
 * and, for names set in bound, returns a function that records that name in ran. A file-scope set
 * of held keys stands in for modifier state through the Held callback passed to the bindings. The
 * tests check which names are tried, and in what order, for modifiers, release and the typed
 * character; that bound events are consumed (Keyboard and Mouse return false) while others pass
 * on; and the script switch that turns the bindings off.
 */
#include "zekKeybindings.h"

#include "zekScriptFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace zekKeybindingsTests
{

// Key codes reported as held; cleared in each SetUp.
std::set<int> s_held;
bool Held(int code)
{
    return s_held.count(code) != 0;
}

// Every binding name asked for is logged by the table's lookup; "bound" names run.
class KeybindingsTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptTest::SetUp();
        s_held.clear();
        // The script functions are registered before the Run that builds the logging table.
        ZEK::Keybindings::LuaKeybindingFunction(L);
        Run("tried = {} ran = {} bound = {} "
            "keybindings = setmetatable({}, {__index = function(t, name) tried[#tried + 1] = name "
            "if bound[name] then return function() ran[#ran + 1] = name end end end})");
    }
    // Returns the logged names joined by spaces and empties the log.
    std::string Tried() { return Run("local s = table.concat(tried, ' ') tried = {} return s"); }
    bool Press(YOK::Terminal::EKeyboardEvent kind, int key, char16_t ch)
    {
        return m_bindings.Keyboard({kind, key, ch, false});
    }
    ZEK::CKeybindings m_bindings{Held};
};

TEST_F(KeybindingsTest, NamesFollowModifiersReleaseAndCharacter)
{
    const std::string a = YOK::Terminal::GetVKeyNames(65);
    ASSERT_FALSE(a.empty());
    std::string ctrlNames;
    // Builds "ctrl-" plus each comma-separated name of the key; names "p,q" would give "ctrl-p
    // ctrl-q ".
    for (size_t start = 0; start <= a.size();)
    {
        const size_t comma = std::min(a.find(',', start), a.size());
        ctrlNames += "ctrl-" + a.substr(start, comma - start) + " ";
        start = comma + 1;
    }
    s_held = {17};
    EXPECT_TRUE(Press(YOK::Terminal::KbdKeyDown, 65, u'a'));
    // After the key's own names comes the name from the typed character.
    EXPECT_EQ(Tried(), ctrlNames + "ctrl-a");
    EXPECT_TRUE(Press(YOK::Terminal::KbdKeyUp, 65, u'a'));
    std::string released;
    // Release tries every name again with a leading "-", so "ctrl-p " becomes "-ctrl-p ".
    for (size_t start = 0; start < ctrlNames.size();)
    {
        const size_t space = ctrlNames.find(' ', start);
        released += "-" + ctrlNames.substr(start, space - start) + " ";
        start = space + 1;
    }
    EXPECT_EQ(Tried(), released + "-ctrl-a");

    // Control, shift and alt: only the ctrl/shift pair; the control key itself has no "ctrl-".
    s_held = {16, 17, 18};
    Press(YOK::Terminal::KbdKeyDown, 112, 0);
    const std::string f1 = YOK::Terminal::GetVKeyNames(112);
    EXPECT_EQ(Tried(), "ctrl-shift-" + f1 + " shift-ctrl-" + f1);
    s_held = {17};
    Press(YOK::Terminal::KbdKeyDown, 17, 0);
    // Pressing the held control key itself gives no "ctrl-" name.
    EXPECT_EQ(Tried().find("ctrl-"), std::string::npos);

    // Print-screen's release counts as a press.
    s_held.clear();
    Press(YOK::Terminal::KbdKeyUp, 44, u'p');
    const std::string printScreen = Tried();
    EXPECT_FALSE(printScreen.empty());
    EXPECT_EQ(printScreen.find('-'), std::string::npos) << printScreen;
}

TEST_F(KeybindingsTest, BoundKeysAreConsumedAndTheSwitchPassesEverythingOn)
{
    Run("bound['shift-MouseWheelDown'] = true bound['x'] = true");
    s_held = {16};
    // With shift held the wheel's bound name runs and the event is consumed; the unbound button
    // passes on.
    EXPECT_FALSE(m_bindings.Mouse({YOK::Terminal::MouseWheel, 0, 0, -120}));
    EXPECT_TRUE(m_bindings.Mouse({YOK::Terminal::LButtonDown, 0, 0, 0}));
    s_held.clear();
    EXPECT_FALSE(Press(YOK::Terminal::KbdKeyDown, 88, u'x'));
    EXPECT_EQ(Run("return table.concat(ran, ' ')"), "shift-MouseWheelDown x");

    // The script switch; without an instance nothing fails.
    ZEK::Keybindings::Done();
    EXPECT_EQ(Run("return AreKeybindingsActive()"), "false");
    ZEK::Keybindings::Init();
    Run("KeybindingsActivate(false)");
    EXPECT_EQ(Run("return AreKeybindingsActive()"), "false");
    // Switched off from script, even the bound key passes on.
    EXPECT_TRUE(ZEK::Keybindings::Get()->Keyboard({YOK::Terminal::KbdKeyDown, 88, u'x', false}));
    // Run gives a non-empty error text when the call raises.
    EXPECT_NE(Run("KeybindingsActivate(1, 2)"), ""); // a wrong count raises
    ZEK::Keybindings::Done();
}

} // namespace zekKeybindingsTests
