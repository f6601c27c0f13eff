/*
 * Tests for converting CVodirEvent enums, bit sets, command IDs and attribute values to text and
 * back. Encoders return names from fixed tables and use "UNKNOWN ..." text for values the tables
 * lack. Decoders map names back and return the none value for anything they cannot match.
 * Round-trip loops over whole value ranges pin how many names exist. Log is checked for its
 * single-line format.
 */
#include "Events/CVodirEvent.h"
#include "Window/CVodirMenuItem.h"
#include "Window/CVodirWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace EventTextTests
{
// Converts to std::string so that gtest can compare values and print them on failure.
std::string Text(const NString& text)
{
    return text.GetStdString();
}

TEST(EventText, EncodersByTable)
{
    // Unnamed classes and kinds give a fixed "UNKNOWN" text, while key codes, window states and
    // gesture statuses append the number. An unknown modifier bit shows the whole value (1024 + 4
    // = 1028) after the known names. Mouse buttons 5 set bits 0 and 2, giving "Button1, Button3".
    // Command IDs resolve by table or fall back to "Application." plus the number.
    const std::pair<NString, const char*> cases[] = {
        {CVodirEvent::EncodeClass(kKEventClassGesture), "kKEventClassGesture"},
        {CVodirEvent::EncodeClass(kKEventClassSensor), "UNKNOWN KEventClass!"},
        {CVodirEvent::EncodeClass(kKEventClassNone), "UNKNOWN KEventClass!"},
        {CVodirEvent::EncodeKind(kKEventTouchMulti), "kKEventTouchMulti"},
        {CVodirEvent::EncodeKind(kKEventMouseLeft), "UNKNOWN KEventKind!"},
        {CVodirEvent::EncodeKind(kKEventAppAudioRouteDidChange), "UNKNOWN KEventKind!"},
        {CVodirEvent::EncodeKeyCode(kKKeyF1), "F1"},
        {CVodirEvent::EncodeKeyCode(KKeyCode(50)), "UNKNOWN KKeyCode:50"},
        {CVodirEvent::EncodeKeyCode(kKKeyNone), "UNKNOWN KKeyCode:125"},
        {CVodirEvent::EncodeKeyCode(kKKeyJISYen), "JIS_Yen"},
        {CVodirEvent::EncodeKeyModifiers(0), "None"},
        {CVodirEvent::EncodeKeyModifiers(4 + 64 + 2), "LShift, RShift, Function"},
        {CVodirEvent::EncodeKeyModifiers(1024 + 4), "LShift, UNKNOWN KKeyModifiers:1028"},
        {CVodirEvent::EncodeMouseButtons(5), "Button1, Button3"},
        {CVodirEvent::EncodeMouseButtons(0), "None"},
        {CVodirEvent::EncodeCommandID(2205), "Debug.Brixwin.5"},
        {CVodirEvent::EncodeCommandID(1000), "Help"},
        {CVodirEvent::EncodeCommandID(1001), "Help.1"},
        {CVodirEvent::EncodeCommandID(2000), "Debug.0"},
        {CVodirEvent::EncodeCommandID(2499), "Debug.OpenGL.99"},
        {CVodirEvent::EncodeCommandID(15), "Select All"},
        {CVodirEvent::EncodeCommandID(7), "Application.7"},
        {CVodirEvent::EncodeCommandID(-3), "Application.-3"},
        {CVodirEvent::EncodeCommandID(2500), "Application.2500"},
        {CVodirEvent::EncodeWindowState(KWindowState(3)), "UNKNOWN KWindowState:3"},
        {CVodirEvent::EncodeRawTouchType(kKRawTouchLost), "Lost"},
        {CVodirEvent::EncodeGestureStatus(KGestureStatus(4)), "UNKNOWN KGestureStatus:4"},
        {CVodirEvent::EncodeGestureDirection(kKGestureDirectionRight), "Right"},
        {CVodirEvent::EncodeClassKind(kKEventClassKeyboard, kKEventKeyDown), "(kKEventClassKeyboard, kKEventKeyDown)"},
        {CVodirEvent::EncodeClassKind(kKEventClassKeyboard, kKEventMouseDown),
         "(kKEventClassKeyboard, UNKNOWN KEventKind!)"},
        {CVodirEvent::EncodeClassKind(kKEventClassController, kKEventControllerButtonDown),
         "(UNKNOWN KEventClass!, UNKNOWN KEventKind!)"},
    };
    for (const auto& [encoded, expected] : cases)
        EXPECT_EQ(Text(encoded), expected);
}

TEST(EventText, DecodersByTable)
{
    // Class and kind names must match case exactly, and modifier names do too ("lshift" gives 0).
    // Key names match in any case.
    EXPECT_EQ(CVodirEvent::DecodeClass("kKEventClassGesture"), kKEventClassGesture);
    EXPECT_EQ(CVodirEvent::DecodeClass("kkeventclassgesture"), kKEventClassNone);
    EXPECT_EQ(CVodirEvent::DecodeClass("kKEventClassSensor"), kKEventClassNone);
    EXPECT_EQ(CVodirEvent::DecodeKind("kKEventTouchChanged"), kKEventTouchChanged);
    // kKEventTouchMulti has a name when encoding but cannot be decoded.
    EXPECT_EQ(CVodirEvent::DecodeKind("kKEventTouchMulti"), kKEventNone);
    EXPECT_EQ(CVodirEvent::DecodeKeyCode("f12"), 11);
    EXPECT_EQ(CVodirEvent::DecodeKeyCode("ESCAPE"), kKKeyEscape);
    EXPECT_EQ(CVodirEvent::DecodeKeyCode("escape"), 33);
    EXPECT_EQ(CVodirEvent::DecodeKeyCode(""), kKKeyNone);
    EXPECT_EQ(CVodirEvent::DecodeKeyCode("Pause"), kKKeyNone);
    EXPECT_EQ(CVodirEvent::DecodeKeyModifiers("None"), 0u);
    EXPECT_EQ(CVodirEvent::DecodeKeyModifiers(""), 0u);
    EXPECT_EQ(CVodirEvent::DecodeKeyModifiers("LCommand, CapsLock"), 33u);
    EXPECT_EQ(CVodirEvent::DecodeKeyModifiers("lshift"), 0u);
    // Button names need no separator: Button2 and Button4 set bits 1 and 3, giving 2 + 8 = 10.
    EXPECT_EQ(CVodirEvent::DecodeMouseButtons("Button2Button4"), 10u);
}

TEST(EventText, EveryNameRoundTrips)
{
    for (int number = 0; number <= 12; ++number)
    {
        const KEventClass eventClass = KEventClass(number);
        const NString text = CVodirEvent::EncodeClass(eventClass);
        // Exactly classes 1 through 8 encode to names that decode back.
        const bool named = number >= 1 && number <= 8;
        EXPECT_EQ(CVodirEvent::DecodeClass(text), named ? eventClass : kKEventClassNone) << number;
    }
    int namedKinds = 0;
    for (int number = 0; number <= 60; ++number)
    {
        const KEventKind kind = KEventKind(number);
        const NString text = CVodirEvent::EncodeKind(kind);
        if (text.StartsWith("UNKNOWN"))
        {
            EXPECT_EQ(CVodirEvent::DecodeKind(text), kKEventNone);
            continue;
        }
        ++namedKinds;
        EXPECT_EQ(CVodirEvent::DecodeKind(text), kind == kKEventTouchMulti ? kKEventNone : kind) << number;
    }
    // Of kinds 0 to 60, 43 have names; all of them except kKEventTouchMulti decode back.
    EXPECT_EQ(namedKinds, 43);
    int namedKeys = 0;
    for (int number = 0; number <= 126; ++number)
    {
        const KKeyCode code = KKeyCode(number);
        const NString text = CVodirEvent::EncodeKeyCode(code);
        if (text.StartsWith("UNKNOWN"))
            continue;
        ++namedKeys;
        EXPECT_EQ(CVodirEvent::DecodeKeyCode(text), code) << Text(text);
        EXPECT_EQ(CVodirEvent::DecodeKeyCode(text.GetLower()), code) << Text(text);
    }
    // Of key codes 0 to 126, 121 have names, and each decodes from its name and from the lowercase
    // form.
    EXPECT_EQ(namedKeys, 121);
    // Every modifier combination below 1024 and every button combination below 32 survives a round
    // trip.
    for (unsigned bits = 0; bits < 1024; ++bits)
        EXPECT_EQ(CVodirEvent::DecodeKeyModifiers(CVodirEvent::EncodeKeyModifiers(bits)), bits);
    for (unsigned bits = 0; bits < 32; ++bits)
        EXPECT_EQ(CVodirEvent::DecodeMouseButtons(CVodirEvent::EncodeMouseButtons(bits)), bits);
}

TEST(EventText, EncodeValueRules)
{
    const CVodirEvent event;
    CVodirWindow window;
    window.SetTitle("Game");
    // Allocated with new and released at the end of the test with Release.
    auto* item = new CVodirMenuItem("Copy", 12);
    // The key name picks the format only together with the value's type: "cmd_id" becomes a
    // command name only as int32_t, and as uint32_t it stays a number. Geometry types each have
    // their own bracket form, strings are quoted, a bool prints as 1, and a null window or a
    // default display gives "UNKNOWN value!".
    const std::pair<NString, const char*> cases[] = {
        {event.EncodeValue("cmd_id", int32_t(16), 1), "Screenshot"},
        {event.EncodeValue("cmd_id", uint32_t(16), 1), "16"},
        {event.EncodeValue("mouse_button", uint32_t(1), 1), "Button1"},
        {event.EncodeValue("other", uint32_t(1), 1), "1"},
        {event.EncodeValue("key_modifiers", uint32_t(8), 1), "LOption"},
        {event.EncodeValue("x", kKKeyA, 1), "A"},
        {event.EncodeValue("x", kKGestureBegan, 1), "Began"},
        {event.EncodeValue("x", NString("hi"), 1), "\"hi\""},
        {event.EncodeValue("x", NPointT<float>(1.5f, 2), 1), "(1.5, 2)"},
        {event.EncodeValue("x", NVectorT<float>(-1, 0.25f), 1), "vec(-1, 0.25)"},
        {event.EncodeValue("x", NSizeT<float>(3, 4), 1), "(3 x 4)"},
        {event.EncodeValue("x", NRectangleT<float>(0, 0, 1024, 768), 1), "(0, 0)-(1024 x 768)"},
        {event.EncodeValue("x", 2.5f, 1), "2.5"},
        {event.EncodeValue("x", true, 1), "1"},
        {event.EncodeValue("x", NDictionary(), 3), "{ }"},
        {event.EncodeValue("x", static_cast<CVodirWindow*>(nullptr), 1), "UNKNOWN value!"},
        {event.EncodeValue("x", CVodirDisplay(), 1), "UNKNOWN value!"},
    };
    for (const auto& [encoded, expected] : cases)
        EXPECT_EQ(Text(encoded), expected);

    const NString windowText = event.EncodeValue("win_obj", &window, 1);
    // Object values begin with the quoted title and the class name. The text after that is not
    // compared.
    EXPECT_TRUE(windowText.StartsWith("\"Game\" (CVodirWindow:")) << Text(windowText);
    const NString itemText = event.EncodeValue("cmd_menu_item", item, 1);
    EXPECT_TRUE(itemText.StartsWith("\"Copy\" (CVodirMenuItem:")) << Text(itemText);
    item->Release();
}

TEST(EventText, LogIsOneLine)
{
    CVodirEvent event(kKEventClassKeyboard, kKEventKeyDown);
    event.SetKeyCode(kKKeyA);
    event.SetKeyModifiers(kKKeyModifierLShift);
    // The class/kind pair comes first, followed by each attribute as "\tname: value", all on one
    // line.
    EXPECT_EQ(Text(event.Log()),
              "(kKEventClassKeyboard, kKEventKeyDown) {\tkey_code: A \tkey_modifiers: LShift }");
}
} // namespace EventTextTests
