/*
 * Converts event classes, kinds, key codes, bit sets and attribute values to text and back. Each
 * conversion uses a constant table: class names are indexed by class value and key names by key
 * code, while kinds, modifiers, buttons and commands are NamedNumber lists searched in order. The
 * Encode functions fall back to an UNKNOWN text that carries the number, and the Decode functions
 * fall back to the None value or 0. EncodeValue walks an attribute dictionary recursively, and Log
 * prints it after the class and kind.
 */
#include "Events/CVodirEvent.h"

#include "Window/CVodirMenuItem.h"
#include "Window/CVodirWindow.h"

#include <iterator>

// Text names of events and their attribute values, for recordings and the one-line event description.

namespace
{
// Pairs a numeric value with its text; lists of these are searched linearly and the first match
// wins.
struct NamedNumber
{
    long number;
    const char* text;
};

// Indexed by class value. Slot 0 is null, so class 0 encodes as unknown and DecodeClass starts
// searching at 1.
constexpr const char* kClassNames[] = {
    nullptr,
    "kKEventClassApplication",
    "kKEventClassCommand",
    "kKEventClassWindow",
    "kKEventClassKeyboard",
    "kKEventClassMouse",
    "kKEventClassText",
    "kKEventClassTouch",
    "kKEventClassGesture",
};

// Kinds that have a text name; the rest encode as unknown.
constexpr NamedNumber kKindNames[] = {
    {kKEventAppDidActivate, "kKEventAppDidActivate"},
    {kKEventAppDidDeactivate, "kKEventAppDidDeactivate"},
    {kKEventAppDidHide, "kKEventAppDidHide"},
    {kKEventAppDidShow, "kKEventAppDidShow"},
    {kKEventAppDidPause, "kKEventAppDidPause"},
    {kKEventAppDidResume, "kKEventAppDidResume"},
    {kKEventAppShouldQuit, "kKEventAppShouldQuit"},
    {kKEventAppLowMemory, "kKEventAppLowMemory"},
    {kKEventAppOrientationDidChange, "kKEventAppOrientationDidChange"},
    {kKEventCommandUpdateStatus, "kKEventCommandUpdateStatus"},
    {kKEventCommandProcess, "kKEventCommandProcess"},
    {kKEventWindowDidActivate, "kKEventWindowDidActivate"},
    {kKEventWindowDidDeactivate, "kKEventWindowDidDeactivate"},
    {kKEventWindowDidWake, "kKEventWindowDidWake"},
    {kKEventWindowShouldClose, "kKEventWindowShouldClose"},
    {kKEventWindowFrameWillChange, "kKEventWindowFrameWillChange"},
    {kKEventWindowFrameDidChange, "kKEventWindowFrameDidChange"},
    {kKEventWindowWillResize, "kKEventWindowWillResize"},
    {kKEventWindowDidResize, "kKEventWindowDidResize"},
    {kKEventWindowWillDrag, "kKEventWindowWillDrag"},
    {kKEventWindowDidDrag, "kKEventWindowDidDrag"},
    {kKEventWindowDidMinimise, "kKEventWindowDidMinimise"},
    {kKEventWindowDidUnminimise, "kKEventWindowDidUnminimise"},
    {kKEventWindowEGLSurfaceUpdated, "kKEventWindowEGLSurfaceUpdated"},
    {kKEventKeyDown, "kKEventKeyDown"},
    {kKEventKeyRepeat, "kKEventKeyRepeat"},
    {kKEventKeyUp, "kKEventKeyUp"},
    {kKEventKeyModifiersChanged, "kKEventKeyModifiersChanged"},
    {kKEventMouseDown, "kKEventMouseDown"},
    {kKEventMouseUp, "kKEventMouseUp"},
    {kKEventMouseMoved, "kKEventMouseMoved"},
    {kKEventMouseDragged, "kKEventMouseDragged"},
    {kKEventMouseScrolled, "kKEventMouseScrolled"},
    {kKEventTextCompositionChanged, "kKEventTextCompositionChanged"},
    {kKEventTextInput, "kKEventTextInput"},
    {kKEventTouchChanged, "kKEventTouchChanged"},
    {kKEventTouchMulti, "kKEventTouchMulti"},
    {kKEventGestureTap, "kKEventGestureTap"},
    {kKEventGestureSwipe, "kKEventGestureSwipe"},
    {kKEventGesturePan, "kKEventGesturePan"},
    {kKEventGesturePinch, "kKEventGesturePinch"},
    {kKEventGestureRotate, "kKEventGestureRotate"},
    {kKEventGesturePress, "kKEventGesturePress"},
};

// Key names by key code; null where a key has no name.
constexpr const char* kKeyNames[kKKeyNone] = {
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "F13",
    "F14",
    "F15",
    "F16",
    "F17",
    "F18",
    "F19",
    "F20",
    "Arrow_Down",
    "Arrow_Left",
    "Arrow_Right",
    "Arrow_Up",
    "Backspace",
    "Caps_Lock",
    "Command_Left",
    "Command_Right",
    "Control_Left",
    "Control_Right",
    "Delete",
    "End",
    "Enter",
    "Escape",
    "Function",
    "Help",
    "Home",
    "Option_Left",
    "Option_Right",
    "Page_Down",
    "Page_Up",
    "Print_Screen",
    "Return",
    "Shift_Left",
    "Shift_Right",
    "Space",
    "Tab",
    "Volume_Down",
    "Volume_Mute",
    "Volume_Up",
    nullptr,
    nullptr,
    nullptr,
    "0",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",
    "8",
    "9",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "Keypad_0",
    "Keypad_1",
    "Keypad_2",
    "Keypad_3",
    "Keypad_4",
    "Keypad_5",
    "Keypad_6",
    "Keypad_7",
    "Keypad_8",
    "Keypad_9",
    "Keypad_Clear",
    "Keypad_Decimal",
    "Keypad_Divide",
    "Keypad_Enter",
    "Keypad_Equal",
    "Keypad_Minus",
    "Keypad_Multiply",
    "Keypad_Plus",
    "Backslash",
    "Bracket_Left",
    "Bracket_Right",
    "Comma",
    "Equal",
    "Grave",
    "Minus",
    "Period",
    "Quote",
    "Semicolon",
    "Slash",
    "ISO_Section",
    nullptr,
    "JIS_Eisuu",
    "JIS_Kana",
    "JIS_Keypad_Comma",
    "JIS_Underscore",
    "JIS_Yen",
};

// Bit-set names in the order the encoders list them.
constexpr NamedNumber kModifierNames[] = {
    {kKKeyModifierLShift, "LShift"},     {kKKeyModifierLOption, "LOption"},   {kKKeyModifierLControl, "LControl"},
    {kKKeyModifierLCommand, "LCommand"}, {kKKeyModifierCapsLock, "CapsLock"}, {kKKeyModifierRShift, "RShift"},
    {kKKeyModifierROption, "ROption"},   {kKKeyModifierRControl, "RControl"}, {kKKeyModifierRCommand, "RCommand"},
    {kKKeyModifierFunction, "Function"},
};

// Each button is a separate entry, so EncodeBits can list several buttons in one value.
constexpr NamedNumber kButtonNames[] = {
    {kKMouseButton1, "Button1"}, {kKMouseButton2, "Button2"}, {kKMouseButton3, "Button3"},
    {kKMouseButton4, "Button4"}, {kKMouseButton5, "Button5"},
};

// Ids not listed here fall through to the numeric ranges in EncodeCommandID.
constexpr NamedNumber kCommandNames[] = {
    {1, "About"},  {2, "Hide"},  {3, "Quit"},       {4, "Close"},       {5, "OK"},     {6, "Cancel"},
    {8, "Back"},   {9, "Undo"},  {10, "Redo"},      {11, "Cut"},        {12, "Copy"},  {13, "Paste"},
    {14, "Clear"}, {15, "Select All"}, {16, "Screenshot"}, {17, "Save Replay"}, {19, "Pause"}, {20, "Resume"},
    {21, "Resize"}, {1000, "Help"},
};

// Returns the text of the first entry equal to number, or null when no entry matches.
const char* FindName(const NamedNumber* begin, const NamedNumber* end, long number)
{
    for (const NamedNumber* entry = begin; entry != end; ++entry)
    {
        if (entry->number == number)
            return entry->text;
    }
    return nullptr;
}

// Lists the name of every table entry whose bits are set in value, in table order. If any bit lies
// outside all entries it adds one UNKNOWN part, which prints the whole value rather than just the
// stray bits. Example: kKMouseButton1 | kKMouseButton3 gives "Button1, Button3", and a value of 0
// gives "None".
NString EncodeBits(const NamedNumber* begin, const NamedNumber* end, unsigned value, const char* unknownFormat)
{
    if (value == 0)
        return "None";
    std::vector<NString> parts;
    unsigned known = 0;
    for (const NamedNumber* entry = begin; entry != end; ++entry)
    {
        known |= unsigned(entry->number);
        if ((value & unsigned(entry->number)) != 0)
            parts.push_back(entry->text);
    }
    if ((value & ~known) != 0)
        parts.push_back(NString::Format(unknownFormat, long(value)));
    return NString::Join(parts, ", ");
}

// Sets the bits of every entry whose name occurs anywhere in text, so separators and order don't
// matter and unknown words are ignored; empty text gives 0.
unsigned DecodeNamedBits(const NamedNumber* begin, const NamedNumber* end, const NString& text)
{
    unsigned value = 0;
    if (text.IsEmpty())
        return value;
    for (const NamedNumber* entry = begin; entry != end; ++entry)
    {
        if (text.Contains(entry->text))
            value |= unsigned(entry->number);
    }
    return value;
}

// Uses value as an index into names: for window state, 2 gives "Dragging", while 3 gives "UNKNOWN
// KWindowState:3".
NString EncodeSmallEnum(long value, std::initializer_list<const char*> names, const char* unknownFormat)
{
    if (value >= 0 && size_t(value) < names.size())
        return *(names.begin() + value);
    return NString::Format(unknownFormat, value);
}

NString Quoted(const NString& text)
{
    return NString("\"") + text + "\"";
}
} // namespace

NString CVodirEvent::EncodeClass(const KEventClass& eventClass)
{
    if (eventClass > 0 && size_t(eventClass) < std::size(kClassNames))
        return kClassNames[eventClass];
    return "UNKNOWN KEventClass!";
}

NString CVodirEvent::EncodeKind(const KEventKind& kind)
{
    const char* name = FindName(std::begin(kKindNames), std::end(kKindNames), kind);
    return name != nullptr ? NString(name) : NString("UNKNOWN KEventKind!");
}

NString CVodirEvent::EncodeKeyCode(const KKeyCode& code)
{
    // Codes out of range and codes whose slot is null both give the UNKNOWN text with the number.
    if (code >= 0 && code < kKKeyNone && kKeyNames[code] != nullptr)
        return kKeyNames[code];
    return NString::Format("UNKNOWN KKeyCode:%ld", long(code));
}

NString CVodirEvent::EncodeKeyModifiers(const unsigned& modifiers)
{
    return EncodeBits(std::begin(kModifierNames), std::end(kModifierNames), modifiers,
                      "UNKNOWN KKeyModifiers:%ld");
}

NString CVodirEvent::EncodeMouseButtons(const unsigned& buttons)
{
    return EncodeBits(std::begin(kButtonNames), std::end(kButtonNames), buttons, "UNKNOWN KMouseButtons:%ld");
}

NString CVodirEvent::EncodeCommandID(int id)
{
    // The table is tried first, so 1000 gives "Help". Other ids map by range, offset from the
    // start of the range: 1005 gives "Help.5", 2203 gives "Debug.Brixwin.3", and any id outside
    // every range, such as 7, gives "Application.7".
    if (const char* name = FindName(std::begin(kCommandNames), std::end(kCommandNames), id))
        return name;
    if (id >= 1001 && id <= 1999)
        return NString::Format("Help.%ld", long(id - 1000));
    if (id >= 2000 && id <= 2199)
        return NString::Format("Debug.%ld", long(id - 2000));
    if (id >= 2200 && id <= 2299)
        return NString::Format("Debug.Brixwin.%ld", long(id - 2200));
    if (id >= 2300 && id <= 2399)
        return NString::Format("Debug.Transvane.%ld", long(id - 2300));
    if (id >= 2400 && id <= 2499)
        return NString::Format("Debug.OpenGL.%ld", long(id - 2400));
    return NString::Format("Application.%ld", long(id));
}

NString CVodirEvent::EncodeWindowState(KWindowState state)
{
    return EncodeSmallEnum(state, {"None", "Resizing", "Dragging"}, "UNKNOWN KWindowState:%ld");
}

NString CVodirEvent::EncodeRawTouchType(KRawTouchType type)
{
    return EncodeSmallEnum(type, {"None", "Up", "Down", "Moved", "Lost"}, "UNKNOWN KRawTouchType:%ld");
}

NString CVodirEvent::EncodeGestureStatus(KGestureStatus status)
{
    return EncodeSmallEnum(status, {"Began", "Updated", "Finished", "Cancelled"}, "UNKNOWN KGestureStatus:%ld");
}

NString CVodirEvent::EncodeGestureDirection(KGestureDirection direction)
{
    return EncodeSmallEnum(direction, {"None", "Up", "Down", "Left", "Right"}, "UNKNOWN KGestureDirection:%ld");
}

NString CVodirEvent::EncodeClassKind(KEventClass eventClass, KEventKind kind)
{
    // The kind is named only when it belongs to the given class, so a keyboard kind paired with
    // the mouse class shows as unknown.
    const NString kindText = GetClassOfKind(kind) == eventClass ? EncodeKind(kind) : NString("UNKNOWN KEventKind!");
    return NString::Format("(%@, %@)", EncodeClass(eventClass), kindText);
}

KEventClass CVodirEvent::DecodeClass(const NString& text)
{
    // Exact, case-sensitive match against the full constant names; anything else gives
    // kKEventClassNone.
    for (size_t index = 1; index < std::size(kClassNames); ++index)
    {
        if (text == kClassNames[index])
            return KEventClass(index);
    }
    return kKEventClassNone;
}

KEventKind CVodirEvent::DecodeKind(const NString& text)
{
    // The multi-touch kind has never been decoded: recordings that name it replay as no kind.
    for (const NamedNumber& entry : kKindNames)
    {
        if (entry.number != kKEventTouchMulti && text == entry.text)
            return KEventKind(entry.number);
    }
    return kKEventNone;
}

KKeyCode CVodirEvent::DecodeKeyCode(const NString& text)
{
    // Case-insensitive match over the non-null slots only; the code returned is the slot index.
    for (int code = 0; code < kKKeyNone; ++code)
    {
        if (kKeyNames[code] != nullptr && text.EqualTo(kKeyNames[code], kNStringNoCase))
            return KKeyCode(code);
    }
    return kKKeyNone;
}

unsigned CVodirEvent::DecodeKeyModifiers(const NString& text)
{
    return DecodeNamedBits(std::begin(kModifierNames), std::end(kModifierNames), text);
}

unsigned CVodirEvent::DecodeMouseButtons(const NString& text)
{
    return DecodeNamedBits(std::begin(kButtonNames), std::end(kButtonNames), text);
}

NString CVodirEvent::EncodeValue(const NString& key, const NVariant& value, long depth) const
{
    // The checks run in this order and the first match wins. The three key-specific encodings come
    // before the generic type checks, so a cmd_id int32_t prints as a command name rather than a
    // number.
    if (key == "cmd_id" && value.IsType<int32_t>())
        return EncodeCommandID(*value.GetValue<int32_t>());
    if (key == "mouse_button" && value.IsType<uint32_t>())
        return EncodeMouseButtons(*value.GetValue<uint32_t>());
    if (key == "key_modifiers" && value.IsType<uint32_t>())
        return EncodeKeyModifiers(*value.GetValue<uint32_t>());
    if (const auto* type = value.GetValue<KRawTouchType>())
        return EncodeRawTouchType(*type);
    if (const auto* status = value.GetValue<KGestureStatus>())
        return EncodeGestureStatus(*status);
    if (const auto* direction = value.GetValue<KGestureDirection>())
        return EncodeGestureDirection(*direction);
    if (const auto* state = value.GetValue<KWindowState>())
        return EncodeWindowState(*state);
    if (const auto* code = value.GetValue<KKeyCode>())
        return EncodeKeyCode(*code);
    // Pointer attributes show the object's quoted title or text followed by its address; a null
    // pointer falls through to the later checks.
    if (const auto* window = value.GetValue<CVodirWindow*>(); window != nullptr && *window != nullptr)
        return Quoted((*window)->GetTitle()) + NString::Format(" (CVodirWindow:%p)", (const void*)*window);
    if (const auto* item = value.GetValue<CVodirMenuItem*>(); item != nullptr && *item != nullptr)
        return Quoted((*item)->GetText()) + NString::Format(" (CVodirMenuItem:%p)", (const void*)*item);
    if (const auto* text = value.GetValue<NString>())
        return Quoted(*text);
    if (const auto* point = value.GetValue<NPointT<float>>())
        return NString::Format("(%g, %g)", point->x, point->y);
    if (const auto* vector = value.GetValue<NVectorT<float>>())
        return NString::Format("vec(%g, %g)", vector->x, vector->y);
    if (const auto* size = value.GetValue<NSizeT<float>>())
        return NString::Format("(%g x %g)", size->width, size->height);
    if (const auto* rect = value.GetValue<NRectangleT<float>>())
        return NString::Format("(%g, %g)-(%g x %g)", rect->origin.x, rect->origin.y, rect->size.width,
                               rect->size.height);
    if (value.IsNumeric())
        return value.GetNumber().value_or(NNumber()).GetString();
    // Nested dictionaries recurse with depth + 1, which sets the number of tabs before each entry
    // at the next level; entries are separated by spaces, not newlines.
    if (const auto* dictionary = value.GetValue<NDictionary>())
    {
        if (dictionary->IsEmpty())
            return "{ }";
        NString text("{");
        // A depth of zero or below gives no indent.
        const NString indent(std::string(size_t(depth > 0 ? depth : 0), '\t'));
        for (const auto& [entryKey, entryValue] : *dictionary)
            text += indent + entryKey + ": " + EncodeValue(entryKey, entryValue, depth + 1) + " ";
        text += "}";
        return text;
    }
    return "UNKNOWN value!";
}

NString CVodirEvent::Log() const
{
    // Depth 1 indents top-level attributes by one tab. Example: a key-down event prints
    // "(kKEventClassKeyboard, kKEventKeyDown) " followed by the encoding of mAttributes.
    return EncodeClassKind(mClass, mKind) + " " + EncodeValue(NString(), mAttributes, 1);
}
