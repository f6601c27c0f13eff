// Dialogs from DLGTEMPLATE and DLGTEMPLATEEX templates, in memory or as RT_DIALOG resources. The walk checks
// every field against the template's bytes.

#include "Resources/BrixDialogTemplate.h"

#include "Dialogs/BrixDialogs.h"
#include "GDI/CHFont.h"
#include "Messages/BrixMessages.h"
#include "Modules/Resources/CBrixResourceID.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Text/BrixCodePage.h"
#include "Text/BrixNarrowText.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowProcedure.h"

#include "Display/CVodirDisplay.h"
#include "Window/CVodirWindow.h"

#include <NRunLoop.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace BrixDialogTemplate
{
// Reads a template's packed fields; any read past the end marks it damaged.
class TemplateReader
{
  public:
    // Reads little-endian values within size bytes of data. A read that would pass the end clears
    // the ok flag for good and returns zero, so a caller can read a run of fields and check Ok
    // once afterwards.
    TemplateReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    bool Ok() const { return mOk; }
    uint16_t U16()
    {
        uint16_t v = 0;
        if (Need(2))
            v = uint16_t(mData[mAt] | (mData[mAt + 1] << 8));
        mAt += mOk ? 2 : 0;
        return v;
    }
    uint32_t U32()
    {
        // The low half is read into its own variable first, because the order of two calls within
        // one expression is unspecified. Bytes 01 00 FF FF give 0xFFFF0001.
        const uint32_t low = U16();
        return low | (uint32_t(U16()) << 16);
    }
    uint8_t U8()
    {
        uint8_t v = Need(1) ? mData[mAt] : 0;
        mAt += mOk ? 1 : 0;
        return v;
    }
    void Skip(size_t n)
    {
        if (Need(n))
            mAt += n;
    }
    void Align(size_t n)
    {
        // Aligns to the real memory address rather than to the offset. For example, if data plus
        // mAt ends in ...6 and n is 4, two bytes are skipped.
        const uintptr_t address = reinterpret_cast<uintptr_t>(mData) + mAt;
        const size_t pad = size_t((n - address % n) % n);
        if (pad != 0)
            Skip(pad);
    }
    // A string-or-ordinal field on an even address: none, an ordinal, or text up to its terminator.
    struct Field
    {
        bool present = false;
        bool ordinal = false;
        uint16_t number = 0;
        std::u16string text;
    };
    // A read failure inside the text ends the loop with partial text and leaves Ok false for the
    // caller to check.
    Field SzOrOrd()
    {
        Field field;
        Align(2);
        const uint16_t first = U16();
        if (!mOk || first == 0)
            return field;
        field.present = true;
        if (first == 0xFFFF)
        {
            field.ordinal = true;
            field.number = U16();
            return field;
        }
        field.text.push_back(char16_t(first));
        for (;;)
        {
            const uint16_t unit = U16();
            if (!mOk || unit == 0)
                break;
            field.text.push_back(char16_t(unit));
        }
        return field;
    }

  private:
    bool Need(size_t n)
    {
        // The mAt > mSize test keeps mSize - mAt from wrapping. A size of SIZE_MAX lets every read
        // through this check.
        if (!mOk || mAt > mSize || mSize - mAt < n)
            mOk = false;
        return mOk;
    }

    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
    bool mOk = true;
};

// One control as read from its item record before any window exists. creationData holds the bytes
// after the item and is passed as lpCreateParams.
struct ItemRecord
{
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    uint16_t id = 0;
    TemplateReader::Field className;
    TemplateReader::Field title;
    std::vector<uint8_t> creationData;
};

// Used in place of a null dialog procedure. Returning FALSE for every message leaves each one to
// default handling.
INT_PTR CALLBACK EmptyDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// The class names behind the template's class ordinals.
std::u16string ClassOfOrdinal(uint16_t ordinal)
{
    // Ordinals outside 0x80 to 0x85 give an empty name, which SetClass turns into a numeric class.
    switch (ordinal)
    {
        case 0x80: return u"button";
        case 0x81: return u"edit";
        case 0x82: return u"static";
        case 0x83: return u"listbox";
        case 0x84: return u"scrollbar";
        case 0x85: return u"combobox";
        default: return {};
    }
}

// Text kept for one window's creation record, in the form the call asked for; owned by the caller of the
// creation, so that no later conversion can overwrite it.
struct CreationNames
{
    std::u16string wideClass;
    std::u16string wideTitle;
    std::string narrowClass;
    std::string narrowTitle;
    uintptr_t classNumber = 0;

    // lpszClass is an integer when classNumber is set, and otherwise a pointer into this object.
    // Narrow text goes into the wide fields by cast, and the window info's wide flag tells how to
    // read them. The object must therefore outlive the creation call.
    void Fill(CREATESTRUCTW& create, bool wide)
    {
        if (classNumber != 0)
            create.lpszClass = reinterpret_cast<LPCWSTR>(classNumber);
        else if (wide)
            create.lpszClass = wideClass.c_str();
        else
        {
            narrowClass = Brixwin::StringToNarrow(NString(wideClass));
            create.lpszClass = reinterpret_cast<LPCWSTR>(narrowClass.c_str());
        }
        if (wide)
            create.lpszName = wideTitle.c_str();
        else
        {
            narrowTitle = Brixwin::StringToNarrow(NString(wideTitle));
            create.lpszName = reinterpret_cast<LPCWSTR>(narrowTitle.c_str());
        }
    }
};

// An absent field leaves the class empty. A known ordinal becomes its control name, and an unknown
// one is kept as a number for Fill.
void SetClass(CreationNames& names, const TemplateReader::Field& field)
{
    if (!field.present)
        return;
    if (field.ordinal)
    {
        names.wideClass = ClassOfOrdinal(field.number);
        if (names.wideClass.empty())
            names.classNumber = field.number;
    }
    else
        names.wideClass = field.text;
}

RECT PixelRect(CHFont* font, short x, short y, short cx, short cy)
{
    // The right and bottom edges are summed as LONG. For example, x 10 and cx 100 give left 10 and
    // right 110 in dialog units, before the font converts the rectangle to pixels.
    RECT rect{x, y, LONG(x) + cx, LONG(y) + cy};
    font->GetDialogRectInPixels(rect);
    return rect;
}

void ExchangeFrames(HWND a, HWND b)
{
    CHWindow* first = CHWindow::FromHandle(a);
    CHWindow* second = CHWindow::FromHandle(b);
    if (first == nullptr || second == nullptr)
        return;
    // Both frames are read before either window moves, and no repaint is requested.
    const BrixFrame fa = first->GetFrame(false), fb = second->GetFrame(false);
    MoveWindow(a, int(fb.x), int(fb.y), int(fb.width), int(fb.height), FALSE);
    MoveWindow(b, int(fa.x), int(fa.y), int(fa.width), int(fa.height), FALSE);
}

// A built top-level dialog goes onto the main display: centred across and a third of the free height down
// when it has an owner, centred both ways without one. Its framework window, held back while it was built,
// is shown once it stands in its place.
void PlaceOnMainDisplay(CHWindow* dialog, bool owned)
{
    CVodirWindow* framework = dialog->GetFrameworkWindow();
    if (framework != nullptr)
        NRunLoop::AddToMainSync(
            [&]
            {
                framework->SetPosition(owned ? kNPositionCenterThird : kNPositionCenter,
                                       CVodirDisplay(CVodirDisplay::GetMainDisplayID()));
                // The framework reports no frame changes of its own on this platform: the messages follow here.
                dialog->SendMessageBoundsChanged(dialog->GetWin32Frame(BrixFrame{}));
            });
    // Clears the deferred native show set at creation. The framework window is then shown only if
    // the dialog is meant to be visible.
    dialog->SetValue(kWindowValueDeferNativeShow, 0, true);
    if (framework != nullptr && dialog->IsVisible(false))
        framework->SetVisible(true);
}

// A whole template, read before any window is made, so that a damaged one makes nothing.
struct DialogTemplate
{
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    TemplateReader::Field className;
    TemplateReader::Field title;
    // The font fields are set only when the style carries DS_SETFONT or DS_FIXEDSYS. Weight,
    // italic and charSet are set only in extended templates.
    uint16_t pointSize = 0, weight = 0;
    uint8_t italic = 0, charSet = 0;
    TemplateReader::Field typeface;
    std::vector<ItemRecord> items;
};

// Fills out from the template and returns false on null or on any read past size. On failure out
// may be partly filled.
bool ParseDialogTemplate(const void* dialogTemplate, size_t size, DialogTemplate& out)
{
    if (dialogTemplate == nullptr)
        return false;
    TemplateReader reader(static_cast<const uint8_t*>(dialogTemplate), size);
    const uint32_t first = reader.U32();
    // An extended template begins with version 1 and signature 0xFFFF, which read together as
    // 0xFFFF0001. Any other first DWORD is the classic template's style.
    const bool extended = first == 0xFFFF0001u;
    DWORD& style = out.style;
    DWORD& exStyle = out.exStyle;
    if (extended)
    {
        reader.Skip(4); // help id
        exStyle = reader.U32();
        style = reader.U32();
    }
    else
    {
        style = first;
        exStyle = reader.U32();
    }
    // The item count comes next, then position and size in dialog units.
    const uint16_t count = reader.U16();
    out.x = short(reader.U16());
    out.y = short(reader.U16());
    out.cx = short(reader.U16());
    out.cy = short(reader.U16());
    reader.SzOrOrd(); // the menu is not used
    out.className = reader.SzOrOrd();
    out.title = reader.SzOrOrd();
    if ((style & (DS_SETFONT | DS_FIXEDSYS)) != 0)
    {
        out.pointSize = reader.U16();
        if (extended)
        {
            out.weight = reader.U16();
            out.italic = reader.U8();
            out.charSet = reader.U8();
        }
        out.typeface = reader.SzOrOrd();
    }
    // A header that reads past the end fails here, before any item is read.
    if (!reader.Ok())
        return false;

    // The items are read whole before any window exists, so a damaged template makes nothing.
    out.items.clear();
    for (uint16_t n = 0; n < count; ++n)
    {
        ItemRecord& item = out.items.emplace_back();
        // Each item record starts on a four-byte boundary.
        reader.Align(4);
        if (extended)
        {
            // Extended items start with an unused help id and store the extended style before the
            // style; classic items store the two the other way round.
            reader.Skip(4);
            item.exStyle = reader.U32();
            item.style = reader.U32();
        }
        else
        {
            item.style = reader.U32();
            item.exStyle = reader.U32();
        }
        item.x = short(reader.U16());
        item.y = short(reader.U16());
        item.cx = short(reader.U16());
        item.cy = short(reader.U16());
        // Extended ids are 32 bits, and only their low 16 are kept.
        item.id = extended ? uint16_t(reader.U32()) : reader.U16();
        item.className = reader.SzOrOrd();
        item.title = reader.SzOrOrd();
        // Length of the creation data, which is copied byte by byte. A short template stops the
        // copy and fails the parse.
        const uint16_t dataLength = reader.U16();
        for (uint16_t i = 0; i < dataLength && reader.Ok(); ++i)
            item.creationData.push_back(reader.U8());
        if (!reader.Ok())
            return false;
    }

    return true;
}
} // namespace BrixDialogTemplate

using namespace BrixDialogTemplate;

namespace Brixwin
{
// Parses the whole template only to count its items; itemCount is left unchanged on failure.
bool ReadDialogTemplate(const void* dialogTemplate, size_t size, size_t& itemCount)
{
    DialogTemplate parsed;
    if (!ParseDialogTemplate(dialogTemplate, size, parsed))
        return false;
    itemCount = parsed.items.size();
    return true;
}

// A single ampersand is dropped and a doubled one kept as one, so "&Save && Exit" becomes "Save &
// Exit". A trailing ampersand is dropped.
std::u16string StripMnemonicMarkers(const std::u16string& title)
{
    std::u16string out;
    for (size_t i = 0; i < title.size(); ++i)
    {
        if (title[i] != u'&')
            out.push_back(title[i]);
        else if (i + 1 < title.size() && title[i + 1] == u'&')
        {
            out.push_back(u'&');
            ++i;
        }
    }
    return out;
}

// Builds the dialog window, then each control in template order. It then sets the default button,
// the optional OK/Cancel swap and the first focus, and sends the initialise message. If any
// control fails, the dialog is destroyed and null is returned.
HWND CreateDialogFromTemplate(const void* dialogTemplate, size_t size, HINSTANCE instance, HWND parent,
                              DLGPROC procedure, LPARAM parameter, bool wide)
{
    if (dialogTemplate == nullptr)
        return nullptr;
    DialogTemplate parsed;
    if (!ParseDialogTemplate(dialogTemplate, size, parsed))
        return nullptr;
    const DWORD style = parsed.style, exStyle = parsed.exStyle;
    const short x = parsed.x, y = parsed.y, cx = parsed.cx, cy = parsed.cy;
    const TemplateReader::Field& className = parsed.className;
    const TemplateReader::Field& title = parsed.title;
    const uint16_t pointSize = parsed.pointSize, weight = parsed.weight;
    const uint8_t italic = parsed.italic, charSet = parsed.charSet;
    const TemplateReader::Field& typeface = parsed.typeface;
    std::vector<ItemRecord>& items = parsed.items;

    CreationNames dialogNames;
    // Without a class the dialog uses the standard dialog class "#32770", and common controls are
    // initialised first.
    if (!className.present)
    {
        InitCommonControls();
        dialogNames.wideClass = u"#32770";
    }
    else
        SetClass(dialogNames, className);
    // An ordinal title is ignored and the title stays empty.
    if (title.present && !title.ordinal)
        dialogNames.wideTitle = title.text;

    CHFont* created = nullptr;
    CHFont* font = nullptr;
    // A typeface in the template gives a new font owned here, which is released on every exit
    // after the dialog's creation is tried. Otherwise the stock system font is used and never
    // released.
    if (typeface.present && !typeface.ordinal && !typeface.text.empty())
    {
        LOGFONTW logFont{};
        logFont.lfHeight = LONG(pointSize);
        logFont.lfWeight = LONG(weight);
        logFont.lfItalic = italic;
        logFont.lfCharSet = charSet;
        // Copies at most LF_FACESIZE - 1 units, so the zero-initialised last unit keeps the name
        // terminated.
        for (size_t i = 0; i < typeface.text.size() && i < LF_FACESIZE - 1; ++i)
            logFont.lfFaceName[i] = typeface.text[i];
        created = new CHFont(&logFont);
        font = created;
    }
    else
        font = CHFont::FromHandle(GetStockObject(SYSTEM_FONT));
    if (font == nullptr)
        return nullptr;
    auto releaseFont = [&] {
        if (created != nullptr)
            created->Release();
    };

    // A null procedure is replaced by EmptyDialogProc, so the dialog always has one.
    CWindowProcedure* dialogProcedure = CWindowProcedure::Make(
        DWLP_DLGPROC, reinterpret_cast<const void*>(procedure != nullptr ? procedure : &EmptyDialogProc), wide);
    const RECT frame = PixelRect(font, x, y, cx, cy);
    BrixWindowInfo info;
    info.wide = wide;
    info.dialogProcedure = dialogProcedure;
    info.create.hInstance = instance;
    info.create.hwndParent = parent;
    info.create.x = frame.left;
    info.create.y = frame.top;
    info.create.cx = frame.right - frame.left;
    info.create.cy = frame.bottom - frame.top;
    info.create.style = LONG(style);
    info.create.dwExStyle = exStyle;
    dialogNames.Fill(info.create, wide);
    CHWindow* dialogWindow = CHWindow::Create(info);
    if (dialogWindow == nullptr)
    {
        releaseFont();
        return nullptr;
    }
    const HWND dialog = dialogWindow->GetHandle();
    // Only a root window that does not answer WM_BRIX_POSITIONSITSELF with nonzero is placed here.
    // Its native show is held back until PlaceOnMainDisplay.
    const bool place = dialogWindow->IsRoot() && SendMessageW(dialog, WM_BRIX_POSITIONSITSELF, 0, 0) == 0;
    if (place)
        dialogWindow->SetValue(kWindowValueDeferNativeShow, 1, true);
    const HFONT fontHandle = created != nullptr ? static_cast<HFONT>(created->AsHandle()) : nullptr;
    // The dialog procedure receives WM_SETFONT directly, before any control exists, and only for a
    // font made from the template.
    if (created != nullptr)
        CallWindowProcW(dialogProcedure->AsWndProc(), dialog, WM_SETFONT, reinterpret_cast<WPARAM>(fontHandle), 0);

    LONG_PTR defaultID = -1;
    for (ItemRecord& item : items)
    {
        CreationNames names;
        SetClass(names, item.className);
        if (item.title.present && !item.title.ordinal)
            names.wideTitle = StripMnemonicMarkers(item.title.text);
        const RECT rect = PixelRect(font, item.x, item.y, item.cx, item.cy);
        BrixWindowInfo control;
        control.wide = wide;
        // Points into items, which stays alive for the whole call.
        control.create.lpCreateParams = item.creationData.empty() ? nullptr : item.creationData.data();
        control.create.hInstance = instance;
        control.create.hMenu = reinterpret_cast<HMENU>(uintptr_t(item.id));
        control.create.hwndParent = dialog;
        control.create.x = rect.left;
        control.create.y = rect.top;
        control.create.cx = rect.right - rect.left;
        control.create.cy = rect.bottom - rect.top;
        control.create.style = LONG(item.style);
        // Every control gets WS_EX_NOPARENTNOTIFY, and bit 0x800 of its template extended style is
        // cleared.
        control.create.dwExStyle = (item.exStyle & ~DWORD(0x800)) | WS_EX_NOPARENTNOTIFY;
        names.Fill(control.create, wide);
        CHWindow* window = CHWindow::Create(control);
        if (window == nullptr)
        {
            // A failed control destroys the dialog together with the controls made so far.
            DestroyWindow(dialog);
            releaseFont();
            return nullptr;
        }
        const HWND hwnd = window->GetHandle();
        if (created != nullptr)
            SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fontHandle), 0);
        // Only the first control reporting DLGC_DEFPUSHBUTTON becomes the default.
        if (defaultID < 0 && (SendMessageW(hwnd, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0)
            defaultID = GetWindowLongPtrW(hwnd, GWLP_ID);
    }

    // When the user's SwapOKCancel setting is on, the OK button, or the default button if there is
    // no IDOK, trades places with Cancel. Nothing moves if either is missing or both ids reach the
    // same window.
    if (GetBrixRegistryBoolean("Software\\Brixwin\\Config", "SwapOKCancel", HKEY_CURRENT_USER))
    {
        HWND ok = GetDlgItem(dialog, IDOK);
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (ok == nullptr && defaultID >= 0)
            ok = GetDlgItem(dialog, int(defaultID));
        if (ok != nullptr && cancel != nullptr && ok != cancel)
            ExchangeFrames(ok, cancel);
    }

    // Focus goes to the first tab stop, otherwise to the first enabled child by index, and
    // otherwise stays null.
    HWND focus = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (focus == nullptr)
    {
        for (size_t i = 0; i < dialogWindow->GetNumChildren(); ++i)
        {
            CHWindow* child = dialogWindow->GetChildByIndex(i);
            if (child != nullptr && child->IsEnabled())
            {
                focus = child->GetHandle();
                break;
            }
        }
    }
    // The building flag is raised only around the initialise message. A null result from that
    // message ends the call and returns null.
    dialogWindow->SetValue(kDialogValueBuilding, 1, true);
    if (dialogWindow->SendMessageInitialise(style, wide, dialogProcedure, parameter, focus) == nullptr)
    {
        releaseFont();
        return nullptr;
    }
    dialogWindow->SetValue(kDialogValueBuilding, 0, true);
    // IsWindow covers a dialog procedure that destroyed the dialog while it was initialising.
    if (place && IsWindow(dialog))
        PlaceOnMainDisplay(dialogWindow, parent != nullptr);
    if (defaultID >= 0 && IsWindow(dialog))
        SendMessageW(dialog, DM_SETDEFID, WPARAM(defaultID), 0);
    releaseFont();
    return dialog;
}
} // namespace Brixwin

extern "C"
{
    HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                           DLGPROC lpDialogFunc, LPARAM dwInitParam)
    {
        // In-memory templates come with no size, so SIZE_MAX lets the reader go as far as the
        // template's own counts and terminators take it.
        return Brixwin::CreateDialogFromTemplate(lpTemplate, SIZE_MAX, hInstance, hWndParent, lpDialogFunc,
                                                 dwInitParam, true);
    }

    HWND WINAPI CreateDialogIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA lpTemplate, HWND hWndParent,
                                           DLGPROC lpDialogFunc, LPARAM dwInitParam)
    {
        return Brixwin::CreateDialogFromTemplate(lpTemplate, SIZE_MAX, hInstance, hWndParent, lpDialogFunc,
                                                 dwInitParam, false);
    }

    HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                   DLGPROC lpDialogFunc, LPARAM dwInitParam)
    {
        // MAKEINTRESOURCEW(5) is RT_DIALOG, and the resource's size bounds the parse.
        HRSRC found = FindResourceW(hInstance, lpTemplateName, MAKEINTRESOURCEW(5));
        if (found == nullptr)
            return nullptr;
        const void* data = LockResource(LoadResource(hInstance, found));
        return Brixwin::CreateDialogFromTemplate(data, SizeofResource(hInstance, found), hInstance, hWndParent,
                                                 lpDialogFunc, dwInitParam, true);
    }

    HWND WINAPI CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                                   LPARAM dwInitParam)
    {
        // The narrow name is converted with the multibyte encoding. name holds the UTF-16 text so
        // its pointer stays valid through FindResourceW, and numeric ids pass as integer
        // resources.
        const CBrixResourceID id(lpTemplateName, GetBrixMultiByteEncoding());
        const std::u16string name = id.IsNameID() ? id.GetNameID().GetUTF16() : std::u16string();
        const LPCWSTR wideName = id.IsNameID() ? name.c_str() : MAKEINTRESOURCEW(id.GetNumericID());
        HRSRC found = FindResourceW(hInstance, wideName, MAKEINTRESOURCEW(5));
        if (found == nullptr)
            return nullptr;
        const void* data = LockResource(LoadResource(hInstance, found));
        return Brixwin::CreateDialogFromTemplate(data, SizeofResource(hInstance, found), hInstance, hWndParent,
                                                 lpDialogFunc, dwInitParam, false);
    }
}
