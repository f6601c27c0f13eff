#pragma once

#include "Events/VodirEventTypes.h"

#include "NRefCounted.h"
#include "NString.h"

#include <cstdint>

class CVodirMenu;

// What changed in an item, for the native hook.
enum KMenuUpdate : int32_t
{
    kKMenuUpdateSeparator = 1,
    kKMenuUpdateEnabled = 2,
    kKMenuUpdateChecked = 3,
    kKMenuUpdateText = 4,
    kKMenuUpdateCommand = 6,
    kKMenuUpdateSubmenu = 7,
};

// One entry of a menu: a command with its text, state and key, or a separator, possibly with a sub-menu
// (of which it holds one reference). Reference counted; events refer to items by pointer. Every setter
// tells the native hook only when the value changes. There is no native menu on this platform.
class CVodirMenuItem : public NRefCounted
{
  public:
    CVodirMenuItem();
    CVodirMenuItem(const NString& text, int32_t command);

    void SetSeparator(bool separator);
    bool IsSeparator() const { return mSeparator; }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return mEnabled; }
    void SetChecked(bool checked);
    bool IsChecked() const { return mChecked; }
    void SetText(const NString& text);
    NString GetText() const { return mText; }
    void SetCommand(int32_t command);
    int32_t GetCommand() const { return mCommand; }
    int32_t GetCommandID() const { return mCommand; }
    KKeyCode GetKey() const { return mKey; }
    uint32_t GetKeyModifiers() const { return mKeyModifiers; }

    // Takes a reference to the menu (detaching it from another item first) and drops the old one's.
    void SetSubmenu(CVodirMenu* menu);
    CVodirMenu* GetSubmenu() const { return mSubmenu; }
    void SetParent(CVodirMenu* menu) { mParent = menu; }
    CVodirMenu* GetParent() const { return mParent; }

  protected:
    ~CVodirMenuItem() override;

    // Native hooks; no effect on this platform.
    void CreateNative() { mNative = nullptr; }
    void DestroyNative() { mNative = nullptr; }
    virtual void UpdateState(KMenuUpdate) {}

  private:
    void* mNative = nullptr;
    CVodirMenu* mParent = nullptr;
    bool mSeparator = false;
    bool mEnabled = true;
    bool mChecked = false;
    NString mText;
    int32_t mCommand = 0;
    KKeyCode mKey = kKKeyNone;
    uint32_t mKeyModifiers = 0;
    CVodirMenu* mSubmenu = nullptr;
};
