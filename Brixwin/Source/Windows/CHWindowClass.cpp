/*
 * Builds window classes from either form of WNDCLASSEX record, fills both the fields and the value
 * map that GetValue answers, and adds each new class to a process-wide list that FindClass
 * searches in registration order. SetValue keeps the fields and the map in step, and turns
 * menu-name and procedure values into the forms the class stores. Menu and class names are kept as
 * narrow and UTF-16 text, so the pointers handed out by GetClassInfoA and GCLP_MENUNAME point into
 * the class itself. The destructor takes the class out of the list.
 */
#include "Windows/CHWindowClass.h"

#include "Text/BrixNarrowText.h"
#include "Windows/CWindowProcedure.h"

#include <algorithm>
#include <mutex>
#include <vector>

// Shared by every class; each class takes the next value, so the first class gets atom 1 and the
// second gets 2.
std::atomic<uint16_t> CHWindowClass::mAtomCount{0};

namespace
{
// Every read or change of classes holds lock.
struct ClassRegistry
{
    std::mutex lock;
    std::vector<CHWindowClass*> classes; // registration order
};

ClassRegistry& GetClassRegistry()
{
    // Never deleted, so classes released while statics are torn down can still unregister.
    static ClassRegistry* sRegistry = new ClassRegistry; // lives to process exit
    return *sRegistry;
}

LONG_PTR NameValue(const BrixResourceName& name, const void* text)
{
    // A numeric name (an atom or resource number) is answered as the number itself, carried in a
    // pointer-sized value; otherwise the text pointer is returned.
    return name.IsNumber() ? LONG_PTR(name.number) : reinterpret_cast<LONG_PTR>(text);
}
} // namespace

CHWindowClass::CHWindowClass(const WNDCLASSEXA& record) : CHObject(kHandleTypeWindowClass, NString())
{
    mStyle = record.style;
    mClsExtra = record.cbClsExtra;
    mWndExtra = record.cbWndExtra;
    mInstance = record.hInstance;
    mIcon = record.hIcon;
    mCursor = record.hCursor;
    mBackground = record.hbrBackground;
    mIconSmall = record.hIconSm;
    mClassName = BrixResourceName::FromNarrow(record.lpszClassName);
    // The procedure is wrapped as narrow here and as wide in the other constructor, so later calls
    // know which text form it expects.
    mWindowProcedure = CWindowProcedure::Make(GCLP_WNDPROC, reinterpret_cast<const void*>(record.lpfnWndProc),
                                              false);
    // Runs last because it copies every field set above into the value map.
    InitialiseSelf(BrixResourceName::FromNarrow(record.lpszMenuName), false);
}

CHWindowClass::CHWindowClass(const WNDCLASSEXW& record) : CHObject(kHandleTypeWindowClass, NString())
{
    mStyle = record.style;
    mClsExtra = record.cbClsExtra;
    mWndExtra = record.cbWndExtra;
    mInstance = record.hInstance;
    mIcon = record.hIcon;
    mCursor = record.hCursor;
    mBackground = record.hbrBackground;
    mIconSmall = record.hIconSm;
    mClassName = BrixResourceName::FromWide(record.lpszClassName);
    mWindowProcedure = CWindowProcedure::Make(GCLP_WNDPROC, reinterpret_cast<const void*>(record.lpfnWndProc),
                                              true);
    InitialiseSelf(BrixResourceName::FromWide(record.lpszMenuName), true);
}

CHWindowClass::~CHWindowClass()
{
    // Erasing a pointer that is no longer in the list changes nothing, so a class already
    // unregistered is left as it is.
    Unregister();
}

void CHWindowClass::InitialiseSelf(const BrixResourceName& menuName, bool unicode)
{
    // fetch_add returns the old count, so adding 1 makes the first atom 1.
    mAtom = ATOM(mAtomCount.fetch_add(1) + 1);
    mValues[GCW_ATOM] = mAtom;
    mValues[GCL_CBCLSEXTRA] = mClsExtra;
    mValues[GCL_CBWNDEXTRA] = mWndExtra;
    mValues[GCLP_HBRBACKGROUND] = reinterpret_cast<LONG_PTR>(mBackground);
    mValues[GCLP_HCURSOR] = reinterpret_cast<LONG_PTR>(mCursor);
    mValues[GCLP_HICON] = reinterpret_cast<LONG_PTR>(mIcon);
    mValues[GCLP_HICONSM] = reinterpret_cast<LONG_PTR>(mIconSmall);
    mValues[GCLP_HMODULE] = reinterpret_cast<LONG_PTR>(mInstance);
    mValues[GCL_STYLE] = LONG_PTR(mStyle);
    // Both text forms are made once here, and GetClassInfoA hands out their c_str pointers.
    mClassNameNarrow = Brixwin::StringToNarrow(mClassName.name);
    mClassNameWide = mClassName.name.GetUTF16();
    mMenuName = menuName;
    // Holds a pointer into mMenuNameNarrow or mMenuNameWide, chosen by the form the class was
    // registered in.
    mValues[GCLP_MENUNAME] = CacheMenuName(unicode);
    mValues[GCLP_WNDPROC] = reinterpret_cast<LONG_PTR>(mWindowProcedure);

    // The class is added only after its values are complete, so FindClass never sees a half-built
    // class.
    ClassRegistry& registry = GetClassRegistry();
    std::lock_guard lock(registry.lock);
    registry.classes.push_back(this);
}

void CHWindowClass::Unregister()
{
    ClassRegistry& registry = GetClassRegistry();
    std::lock_guard lock(registry.lock);
    std::erase(registry.classes, this);
}

CHWindowClass* CHWindowClass::FindClass(HINSTANCE, const BrixResourceName& id)
{
    ClassRegistry& registry = GetClassRegistry();
    std::lock_guard lock(registry.lock);
    for (CHWindowClass* candidate : registry.classes)
    {
        // Numbers match only the atom and texts only the name; a class that can no longer be
        // retained is passed over and the search goes on.
        const bool match = id.IsNumber() ? candidate->mAtom == id.number : candidate->mClassName == id;
        if (match && candidate->TryRetain())
            return candidate;
    }
    return nullptr;
}

LONG_PTR CHWindowClass::GetValue(int index) const
{
    auto it = mValues.find(index);
    // Indexes never set, such as extra-byte offsets, read as 0.
    return it != mValues.end() ? it->second : 0;
}

void CHWindowClass::SetValue(int index, LONG_PTR value, bool unicode)
{
    switch (index)
    {
    case GCLP_MENUNAME:
        // A value whose bits above the low 16 are all zero is a resource number, so 101 becomes
        // the numeric menu name 101; any other value points at text in the form unicode names.
        if ((uintptr_t(value) >> 16) == 0)
            mMenuName = BrixResourceName::FromNumber(uint16_t(value));
        else if (unicode)
            mMenuName = BrixResourceName::FromWide(reinterpret_cast<const WCHAR*>(value));
        else
            mMenuName = BrixResourceName{0, NString(reinterpret_cast<const char*>(value))};
        // The map then holds a pointer to the class's own copy, not the caller's text, which may
        // not outlive the call.
        value = CacheMenuName(unicode);
        break;
    case GCLP_WNDPROC:
        // As in the constructors, the caller's procedure is wrapped, and GCLP_WNDPROC afterwards
        // reads back the wrapper pointer, not the raw one.
        mWindowProcedure = CWindowProcedure::Make(GCLP_WNDPROC, reinterpret_cast<const void*>(value), unicode);
        value = reinterpret_cast<LONG_PTR>(mWindowProcedure);
        break;
    case GCLP_HICONSM:
        mIconSmall = reinterpret_cast<HICON>(value);
        break;
    case GCL_STYLE:
        mStyle = UINT(value);
        break;
    case GCL_CBCLSEXTRA:
        mClsExtra = int(value);
        break;
    case GCL_CBWNDEXTRA:
        mWndExtra = int(value);
        break;
    case GCLP_HMODULE:
        mInstance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GCLP_HICON:
        mIcon = reinterpret_cast<HICON>(value);
        break;
    case GCLP_HCURSOR:
        mCursor = reinterpret_cast<HCURSOR>(value);
        break;
    case GCLP_HBRBACKGROUND:
        mBackground = reinterpret_cast<HBRUSH>(value);
        break;
    default:
        break;
    }
    // Every index is recorded, including those without a field, so GetValue returns whatever was
    // last set.
    mValues[index] = value;
}

LONG_PTR CHWindowClass::CacheMenuName(bool unicode)
{
    // Both forms are rebuilt on each call, which replaces the strings behind any pointer handed
    // out before.
    mMenuNameNarrow = Brixwin::StringToNarrow(mMenuName.name);
    mMenuNameWide = mMenuName.name.GetUTF16();
    // Numeric names return the number, and the cached texts go unused.
    if (mMenuName.IsNumber())
        return mMenuName.number;
    return unicode ? reinterpret_cast<LONG_PTR>(mMenuNameWide.c_str())
                   : reinterpret_cast<LONG_PTR>(mMenuNameNarrow.c_str());
}

void CHWindowClass::GetClassInfoA(WNDCLASSEXA* out) const
{
    out->style = mStyle;
    // Taken from the current wrapper, so a procedure replaced through SetValue(GCLP_WNDPROC) is
    // the one reported.
    out->lpfnWndProc = mWindowProcedure->AsWndProc();
    out->cbClsExtra = mClsExtra;
    out->cbWndExtra = mWndExtra;
    out->hInstance = mInstance;
    out->hIcon = mIcon;
    out->hCursor = mCursor;
    out->hbrBackground = mBackground;
    out->hIconSm = mIconSmall;
    // The record points at texts the class keeps.
    out->lpszMenuName = reinterpret_cast<LPCSTR>(NameValue(mMenuName, mMenuNameNarrow.c_str()));
    out->lpszClassName = reinterpret_cast<LPCSTR>(NameValue(mClassName, mClassNameNarrow.c_str()));
}

// Fills the UTF-16 record from the wide cached texts; numeric names go in as numbers.
void CHWindowClass::GetClassInfoA(WNDCLASSEXW* out) const
{
    out->style = mStyle;
    out->lpfnWndProc = mWindowProcedure->AsWndProc();
    out->cbClsExtra = mClsExtra;
    out->cbWndExtra = mWndExtra;
    out->hInstance = mInstance;
    out->hIcon = mIcon;
    out->hCursor = mCursor;
    out->hbrBackground = mBackground;
    out->hIconSm = mIconSmall;
    out->lpszMenuName = reinterpret_cast<LPCWSTR>(NameValue(mMenuName, mMenuNameWide.c_str()));
    out->lpszClassName = reinterpret_cast<LPCWSTR>(NameValue(mClassName, mClassNameWide.c_str()));
}
