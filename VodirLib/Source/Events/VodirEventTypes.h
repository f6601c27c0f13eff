/*
 * Declares only enumerations: event classes and kinds, window states, raw touch phases, gesture
 * status and direction, key codes, and bit masks for key modifiers and mouse buttons, plus the
 * kind-to-class lookup. Several enums use 0 for a real value rather than for none, so a
 * zero-initialised field must be read with that in mind.
 */
#pragma once

#include <cstdint>

// The numbering of framework events and of their typed attribute values. Class and kind numbers are stored
// in recordings; do not renumber.

enum KEventClass : int32_t
{
    kKEventClassNone = 0,
    kKEventClassApplication = 1,
    kKEventClassCommand = 2,
    kKEventClassWindow = 3,
    kKEventClassKeyboard = 4,
    kKEventClassMouse = 5,
    kKEventClassText = 6,
    kKEventClassTouch = 7,
    kKEventClassGesture = 8,
    kKEventClassSensor = 9,
    kKEventClassController = 10,
};

// Kinds are numbered across all classes; 50 to 54 are unused and the sensor class has no kinds.
enum KEventKind : int32_t
{
    kKEventNone = 0,
    // The App-named kinds occupy 1 to 11, right after kKEventNone.
    kKEventAppDidActivate = 1,
    kKEventAppDidDeactivate = 2,
    kKEventAppDidHide = 3,
    kKEventAppDidShow = 4,
    kKEventAppDidPause = 5,
    kKEventAppDidResume = 6,
    kKEventAppShouldQuit = 7,
    kKEventAppLowMemory = 8,
    kKEventAppAudioRouteDidChange = 9,
    kKEventAppOrientationDidChange = 10,
    kKEventAppScreenParamsDidChange = 11,
    // Command kinds are 12 and 13, then window kinds run 14 to 27.
    kKEventCommandUpdateStatus = 12,
    kKEventCommandProcess = 13,
    kKEventWindowDidActivate = 14,
    kKEventWindowDidDeactivate = 15,
    kKEventWindowDidWake = 16,
    kKEventWindowShouldClose = 17,
    kKEventWindowFrameWillChange = 18,
    kKEventWindowFrameDidChange = 19,
    kKEventWindowWillResize = 20,
    kKEventWindowDidResize = 21,
    kKEventWindowWillDrag = 22,
    kKEventWindowDidDrag = 23,
    kKEventWindowScreenRecordingStateDidChange = 24,
    kKEventWindowDidMinimise = 25,
    kKEventWindowDidUnminimise = 26,
    kKEventWindowEGLSurfaceUpdated = 27,
    // Keyboard kinds run 28 to 33 and include the on-screen keyboard show and hide.
    kKEventKeyDown = 28,
    kKEventKeyRepeat = 29,
    kKEventKeyUp = 30,
    kKEventKeyModifiersChanged = 31,
    kKEventKeyboardWillShow = 32,
    kKEventKeyboardWillHide = 33,
    // Mouse kinds run 34 to 39, text 40 and 41, touch 42 and 43.
    kKEventMouseDown = 34,
    kKEventMouseUp = 35,
    kKEventMouseMoved = 36,
    kKEventMouseLeft = 37,
    kKEventMouseDragged = 38,
    kKEventMouseScrolled = 39,
    kKEventTextCompositionChanged = 40,
    kKEventTextInput = 41,
    kKEventTouchChanged = 42,
    kKEventTouchMulti = 43,
    // Gesture kinds run 44 to 49, and the gap that follows is the unused 50 to 54.
    kKEventGestureTap = 44,
    kKEventGestureSwipe = 45,
    kKEventGesturePan = 46,
    kKEventGesturePinch = 47,
    kKEventGestureRotate = 48,
    kKEventGesturePress = 49,
    // Controller kinds resume at 55 after the gap.
    kKEventControllerButtonDown = 55,
    kKEventControllerButtonUp = 56,
    kKEventControllerAnalogueAxis = 57,
};

// The class a kind belongs to; kKEventClassNone for 0 and unused numbers.
KEventClass GetClassOfKind(KEventKind kind);

enum KWindowState : int32_t
{
    // Zero is the window being neither resized nor dragged.
    kKWindowStateNone = 0,
    kKWindowStateResizing = 1,
    kKWindowStateDragging = 2,
};

enum KRawTouchType : int32_t
{
    // Zero is no touch, so a zero-initialised phase means none rather than up.
    kKRawTouchNone = 0,
    kKRawTouchUp = 1,
    kKRawTouchDown = 2,
    kKRawTouchMoved = 3,
    kKRawTouchLost = 4,
};

enum KGestureStatus : int32_t
{
    // Began is 0, so a zero-initialised status reads as a gesture that has just begun.
    kKGestureBegan = 0,
    kKGestureUpdated = 1,
    kKGestureFinished = 2,
    kKGestureCancelled = 3,
};

enum KGestureDirection : int32_t
{
    kKGestureDirectionNone = 0,
    kKGestureDirectionUp = 1,
    kKGestureDirectionDown = 2,
    kKGestureDirectionLeft = 3,
    kKGestureDirectionRight = 4,
};

// The framework's key numbering; kKKeyNone means no key.
enum KKeyCode : int32_t
{
    // F1 is 0, so a zero-initialised key code reads as F1, and kKKeyNone at 125 is the no-key
    // value.
    kKKeyF1 = 0,
    kKKeyF2 = 1,
    kKKeyF3 = 2,
    kKKeyF4 = 3,
    kKKeyF5 = 4,
    kKKeyF6 = 5,
    kKKeyF7 = 6,
    kKKeyF8 = 7,
    kKKeyF9 = 8,
    kKKeyF10 = 9,
    kKKeyF11 = 10,
    kKKeyF12 = 11,
    kKKeyF13 = 12,
    kKKeyF14 = 13,
    kKKeyF15 = 14,
    kKKeyF16 = 15,
    kKKeyF17 = 16,
    kKKeyF18 = 17,
    kKKeyF19 = 18,
    kKKeyF20 = 19,
    kKKeyArrowDown = 20,
    kKKeyArrowLeft = 21,
    kKKeyArrowRight = 22,
    kKKeyArrowUp = 23,
    kKKeyBackspace = 24,
    kKKeyCapsLock = 25,
    kKKeyCommandLeft = 26,
    kKKeyCommandRight = 27,
    kKKeyControlLeft = 28,
    kKKeyControlRight = 29,
    kKKeyDelete = 30,
    kKKeyEnd = 31,
    kKKeyEnter = 32,
    kKKeyEscape = 33,
    kKKeyFunction = 34,
    kKKeyHelp = 35,
    kKKeyHome = 36,
    kKKeyOptionLeft = 37,
    kKKeyOptionRight = 38,
    kKKeyPageDown = 39,
    kKKeyPageUp = 40,
    kKKeyPrintScreen = 41,
    kKKeyReturn = 42,
    kKKeyShiftLeft = 43,
    kKKeyShiftRight = 44,
    kKKeySpace = 45,
    kKKeyTab = 46,
    kKKeyVolumeDown = 47,
    kKKeyVolumeMute = 48,
    kKKeyVolumeUp = 49,
    kKKeyPause = 50,
    kKKeyScrollLock = 51,
    kKKeyApplication = 52,
    // Digits run 53 to 62 in order, so kKKeyNum0 + n is digit n for n from 0 to 9.
    kKKeyNum0 = 53,
    kKKeyNum1 = 54,
    kKKeyNum2 = 55,
    kKKeyNum3 = 56,
    kKKeyNum4 = 57,
    kKKeyNum5 = 58,
    kKKeyNum6 = 59,
    kKKeyNum7 = 60,
    kKKeyNum8 = 61,
    kKKeyNum9 = 62,
    // Letters run 63 to 88 in alphabetical order, so kKKeyA + 2 is kKKeyC.
    kKKeyA = 63,
    kKKeyB = 64,
    kKKeyC = 65,
    kKKeyD = 66,
    kKKeyE = 67,
    kKKeyF = 68,
    kKKeyG = 69,
    kKKeyH = 70,
    kKKeyI = 71,
    kKKeyJ = 72,
    kKKeyK = 73,
    kKKeyL = 74,
    kKKeyM = 75,
    kKKeyN = 76,
    kKKeyO = 77,
    kKKeyP = 78,
    kKKeyQ = 79,
    kKKeyR = 80,
    kKKeyS = 81,
    kKKeyT = 82,
    kKKeyU = 83,
    kKKeyV = 84,
    kKKeyW = 85,
    kKKeyX = 86,
    kKKeyY = 87,
    kKKeyZ = 88,
    // Keypad digits run 89 to 98 in order, separately from the main digit row.
    kKKeyKeypad0 = 89,
    kKKeyKeypad1 = 90,
    kKKeyKeypad2 = 91,
    kKKeyKeypad3 = 92,
    kKKeyKeypad4 = 93,
    kKKeyKeypad5 = 94,
    kKKeyKeypad6 = 95,
    kKKeyKeypad7 = 96,
    kKKeyKeypad8 = 97,
    kKKeyKeypad9 = 98,
    kKKeyKeypadClear = 99,
    kKKeyKeypadDecimal = 100,
    kKKeyKeypadDivide = 101,
    kKKeyKeypadEnter = 102,
    kKKeyKeypadEqual = 103,
    kKKeyKeypadMinus = 104,
    kKKeyKeypadMultiply = 105,
    kKKeyKeypadPlus = 106,
    kKKeyBackslash = 107,
    kKKeyBracketLeft = 108,
    kKKeyBracketRight = 109,
    kKKeyComma = 110,
    kKKeyEqual = 111,
    kKKeyGrave = 112,
    kKKeyMinus = 113,
    kKKeyPeriod = 114,
    kKKeyQuote = 115,
    kKKeySemicolon = 116,
    kKKeySlash = 117,
    kKKeyISOSection = 118,
    kKKeyISOExtra = 119,
    kKKeyJISEisuu = 120,
    kKKeyJISKana = 121,
    kKKeyJISKeypadComma = 122,
    kKKeyJISUnderscore = 123,
    kKKeyJISYen = 124,
    kKKeyNone = 125,
};

// Key modifier bits of the "key_modifiers" attribute.
enum KKeyModifiers : uint32_t
{
    // Single bits, combined with OR.
    kKKeyModifierCapsLock = 1u << 0,
    kKKeyModifierFunction = 1u << 1,
    // Left and right modifiers are separate bits, so a test for either shift key needs
    // kKKeyModifierLShift | kKKeyModifierRShift, which is 0x44.
    kKKeyModifierLShift = 1u << 2,
    kKKeyModifierLOption = 1u << 3,
    kKKeyModifierLControl = 1u << 4,
    kKKeyModifierLCommand = 1u << 5,
    kKKeyModifierRShift = 1u << 6,
    kKKeyModifierROption = 1u << 7,
    kKKeyModifierRControl = 1u << 8,
    kKKeyModifierRCommand = 1u << 9,
};

// Mouse button bits of the "mouse_button" attribute.
enum KMouseButtons : uint32_t
{
    // Button 1 is bit 0, so button n is 1u << (n - 1).
    kKMouseButton1 = 1u << 0,
    kKMouseButton2 = 1u << 1,
    kKMouseButton3 = 1u << 2,
    kKMouseButton4 = 1u << 3,
    kKMouseButton5 = 1u << 4,
};

// Game-controller button and stick numbers; their values belong to the controller layer, events only
// store them.
enum KControllerButton : int32_t
{
};

// Like KControllerButton, it has a fixed underlying type and no enumerators, so any int32_t value
// can be stored and cast back, and stick numbers pass through unchanged.
enum KControllerAnalogueAxis : int32_t
{
};
