#pragma once

#include "Display/CVodirDisplay.h"
#include "Events/VodirEventTypes.h"

#include "NDictionary.h"
#include "NGeometry.h"
#include "NString.h"
#include "NVariant.h"

#include <cstdint>
#include <vector>

class CVodirMenuItem;
class CVodirWindow;

// One framework event: a class and a kind, the up-time it was made, typed attributes under fixed text keys
// and an ordered list of child events (one per finger of a multi-touch report).
//
// A plain value: copies share the attribute storage until one side writes, children are copied.
class CVodirEvent
{
  public:
    static constexpr uint32_t kTouchSlots = 11;

    CVodirEvent();
    CVodirEvent(KEventClass eventClass, KEventKind kind);

    bool IsValid() const { return mClass != kKEventClassNone && mKind != kKEventNone; }
    bool IsClass(KEventClass eventClass) const { return mClass == eventClass; }
    bool IsKind(KEventKind kind) const { return mKind == kind; }

    KEventClass GetClass() const { return mClass; }
    void SetClass(KEventClass eventClass) { mClass = eventClass; }
    KEventKind GetKind() const { return mKind; }
    void SetKind(KEventKind kind) { mKind = kind; }
    double GetTime() const { return mTime; }
    void SetTime(double time) { mTime = time; }

    // Back to the state of a new default event, stamped anew.
    void Clear();

    const NDictionary& GetAttributes() const { return mAttributes; }

    // Attributes. Getters of enumerations, pointers and the display want exactly the stored type; the
    // numeric and geometry getters convert.
    void SetCommandID(int32_t id);
    int32_t GetCommandID() const;
    void SetCommandMenuItem(CVodirMenuItem* item);
    CVodirMenuItem* GetCommandMenuItem() const;
    void SetID(uint64_t id);
    uint64_t GetID() const;
    void SetWindow(CVodirWindow* window);
    CVodirWindow* GetWindow() const;
    void SetWindowState(KWindowState state);
    KWindowState GetWindowState() const;
    void SetWindowFrameOriginal(const NRectangleT<float>& frame);
    void SetWindowFramePrevious(const NRectangleT<float>& frame);
    NRectangleT<float> GetWindowFramePrevious() const;
    void SetWindowFrameCurrent(const NRectangleT<float>& frame);
    NRectangleT<float> GetWindowFrameCurrent() const;
    void SetDisplay(const CVodirDisplay& display);
    CVodirDisplay GetDisplay() const;

    void SetKeyCode(KKeyCode code);
    KKeyCode GetKeyCode() const;
    void SetKeyModifiers(uint32_t modifiers);
    uint32_t GetKeyModifiers() const;
    void SetKeyboardFrame(const NRectangleT<float>& frame);
    NRectangleT<float> GetKeyboardFrame() const;

    void SetMouseLocation(const NPointT<float>& location);
    // Relative to `window`'s frame origin when a window is given.
    NPointT<float> GetMouseLocation(const CVodirWindow* window = nullptr) const;
    void SetMouseDelta(const NVectorT<float>& delta);
    NVectorT<float> GetMouseDelta() const;
    void SetMouseButton(uint32_t buttons);
    uint32_t GetMouseButton() const;
    void SetMouseClicks(int32_t clicks);
    int32_t GetMouseClicks() const;
    void SetMouseScroll(const NVectorT<float>& scroll);
    NVectorT<float> GetMouseScroll() const;

    // Slots 0 to 10; other slots are ignored (setter) or read (0, 0).
    void SetTouchLocation(const NPointT<float>& location, uint32_t slot = 0);
    NPointT<float> GetTouchLocation(uint32_t slot = 0) const;
    void SetTouchRadius(float radius);
    float GetTouchRadius() const;
    void SetTouchForce(float force);
    float GetTouchForce() const;
    void SetTouchRawType(KRawTouchType type);
    KRawTouchType GetTouchRawType() const;

    void SetGestureStatus(KGestureStatus status);
    KGestureStatus GetGestureStatus() const;
    void SetGestureDirection(KGestureDirection direction);
    KGestureDirection GetGestureDirection() const;
    void SetGestureLocation(const NPointT<float>& location);
    NPointT<float> GetGestureLocation() const;
    void SetGestureDelta(const NVectorT<float>& delta);
    NVectorT<float> GetGestureDelta() const;
    void SetGestureTaps(int64_t taps);
    int64_t GetGestureTaps() const;
    void SetGestureTouches(int64_t touches);
    int64_t GetGestureTouches() const;
    void SetGestureScale(float scale);
    float GetGestureScale() const;
    void SetGestureSpeed(float speed);
    float GetGestureSpeed() const;
    // Stored as a double, read back at single precision.
    void SetGestureRotation(double rotation);
    double GetGestureRotation() const;
    void SetGestureExtent(float extent);
    float GetGestureExtent() const;
    void SetGestureDuration(float duration);
    float GetGestureDuration() const;

    void SetControllerID(uint32_t id);
    void SetButton(KControllerButton button);
    void SetAnalogueAxis(KControllerAnalogueAxis axis);
    void SetAnalogueAxisValueX(float value);
    void SetAnalogueAxisValueY(float value);
    uint32_t GetControllerID() const { return GetExact<uint32_t>("controller_id", 0); }
    KControllerButton GetButton() const { return GetExact<KControllerButton>("controller_button", KControllerButton(0)); }
    KControllerAnalogueAxis GetAnalogueAxis() const
    {
        return GetExact<KControllerAnalogueAxis>("controller_axis", KControllerAnalogueAxis(0));
    }
    float GetAnalogueAxisValueX() const { return GetExact<float>("controller_axis_value_x", 0.0f); }
    float GetAnalogueAxisValueY() const { return GetExact<float>("controller_axis_value_y", 0.0f); }

    void SetText(const NString& text);
    NString GetText() const;

    // Children, in order of addition.
    void AddChild(const CVodirEvent& child) { mChildren.push_back(child); }
    size_t GetNumChildren() const { return mChildren.size(); }
    std::vector<CVodirEvent>::const_iterator GetChildrenBegin() const { return mChildren.begin(); }
    std::vector<CVodirEvent>::const_iterator GetChildrenEnd() const { return mChildren.end(); }
    CVodirEvent& GetMutableChild(size_t index) { return mChildren[index]; }

    // Text forms. Encoders never fail ("UNKNOWN ..." for numbers without a name); decoders give a fixed
    // value for text they do not know.
    static NString EncodeClass(const KEventClass& eventClass);
    static NString EncodeKind(const KEventKind& kind);
    static NString EncodeKeyCode(const KKeyCode& code);
    static NString EncodeKeyModifiers(const unsigned& modifiers);
    static NString EncodeMouseButtons(const unsigned& buttons);
    static NString EncodeCommandID(int id);
    static NString EncodeWindowState(KWindowState state);
    static NString EncodeRawTouchType(KRawTouchType type);
    static NString EncodeGestureStatus(KGestureStatus status);
    static NString EncodeGestureDirection(KGestureDirection direction);
    static NString EncodeClassKind(KEventClass eventClass, KEventKind kind);

    static KEventClass DecodeClass(const NString& text);
    static KEventKind DecodeKind(const NString& text);
    static KKeyCode DecodeKeyCode(const NString& text);
    static unsigned DecodeKeyModifiers(const NString& text);
    static unsigned DecodeMouseButtons(const NString& text);

    // One attribute value as text; dictionaries nest with `depth` tabs of indent.
    NString EncodeValue(const NString& key, const NVariant& value, long depth) const;
    // The class and kind, then the attributes: "(class, kind) {...}" on one line.
    NString Log() const;

  private:
    template <typename T> T GetExact(const char* key, T fallback) const
    {
        const NVariant value = mAttributes.GetValue(key);
        const T* held = value.GetValue<T>();
        return held != nullptr ? *held : fallback;
    }

    KEventClass mClass;
    KEventKind mKind;
    double mTime;
    NDictionary mAttributes;
    std::vector<CVodirEvent> mChildren;
};
