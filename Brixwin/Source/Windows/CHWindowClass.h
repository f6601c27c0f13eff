#pragma once

#include "System/CHObject.h"
#include "Windows/BrixResourceName.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <string>

class CWindowProcedure;

// A registered window class: the WNDCLASSEX fields, its atom, the class values that GetClassLong reads and
// the wrapped class procedure. Live classes are kept in registration order so windows find them by name or
// atom; a class leaves that list when its last reference goes.
class CHWindowClass : public CHObject
{
  public:
    explicit CHWindowClass(const WNDCLASSEXA& record);
    explicit CHWindowClass(const WNDCLASSEXW& record);
    ~CHWindowClass() override;

    // The first registered class with that atom (a number) or name (without regard to case); hInstance does
    // not take part. Retained for the caller, or null.
    static CHWindowClass* FindClass(HINSTANCE hInstance, const BrixResourceName& id);

    LONG_PTR GetValue(int index) const;
    void SetValue(int index, LONG_PTR value, bool unicode);

    void GetClassInfoA(WNDCLASSEXA* out) const;
    void GetClassInfoA(WNDCLASSEXW* out) const;

    ATOM GetAtom() const { return mAtom; }
    CWindowProcedure* GetWindowProcedure() const { return mWindowProcedure; }
    UINT GetClassStyle() const { return mStyle; }
    const BrixResourceName& GetClassName() const { return mClassName; }
    const std::string& GetClassNameNarrow() const { return mClassNameNarrow; }
    const std::u16string& GetClassNameWide() const { return mClassNameWide; }
    HBRUSH GetBackgroundBrush() const { return mBackground; }
    HCURSOR GetCursor() const { return mCursor; }
    HINSTANCE GetInstance() const { return mInstance; }

    // Windows made from the class; a class with windows cannot be unregistered.
    void AddWindow() { ++mWindowCount; }
    void RemoveWindow() { --mWindowCount; }
    int GetWindowCount() const { return mWindowCount.load(); }

    // Takes the class out of the name and atom look-up (UnregisterClass); the object lives on while
    // references remain.
    void Unregister();

    static std::atomic<uint16_t> mAtomCount;

  private:
    void InitialiseSelf(const BrixResourceName& menuName, bool unicode);
    // Keeps the menu name in both text forms; answers the GCLP_MENUNAME value in the asked form.
    LONG_PTR CacheMenuName(bool unicode);

    ATOM mAtom = 0;
    UINT mStyle = 0;
    int mClsExtra = 0;
    int mWndExtra = 0;
    HINSTANCE mInstance = nullptr;
    HICON mIcon = nullptr;
    HCURSOR mCursor = nullptr;
    HBRUSH mBackground = nullptr;
    HICON mIconSmall = nullptr;
    std::map<int, LONG_PTR> mValues;
    BrixResourceName mMenuName;
    BrixResourceName mClassName;
    CWindowProcedure* mWindowProcedure = nullptr;
    std::atomic<int> mWindowCount{0};
    // The texts that GCLP_MENUNAME and GetClassInfo point at.
    std::string mMenuNameNarrow;
    std::u16string mMenuNameWide;
    std::string mClassNameNarrow;
    std::u16string mClassNameWide;
};
