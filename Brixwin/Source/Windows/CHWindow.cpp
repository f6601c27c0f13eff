/*
 * Implements the window object behind each emulated HWND: the handle is the object's own address,
 * and each window keeps a Win32-pixel frame, a map of window values, a child list ordered from
 * bottom to top and, for native top-level windows, a framework window. Create runs on the caller's
 * thread but builds and initialises the window in main-thread steps through
 * NRunLoop::AddToMainSync, which send the creation, show and position messages while the creator
 * waits. Frame changes pass through InternalSetFrame, which moves the framework window and then
 * reports the change with WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED. Destroy unregisters the
 * window after DestroyOnMain has torn down its children and framework objects. Where one call
 * holds both, the window lock is taken before the tree lock.
 */
#include "Windows/CHWindow.h"

#include "Input/CHIMEContext.h"
#include "Input/CHWindowEventHandler.h"
#include "Messages/BrixMessages.h"
#include "Messages/CEventManager.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Text/BrixNarrowText.h"
#include "Threads/CHThread.h"
#include "Windows/CHWindowClass.h"
#include "Windows/CWindowManager.h"
#include "Windows/CWindowProcedure.h"

#include "Device/Vodir3DDevice.h"
#include "Display/CVodirWindowUpdateBatcher.h"
#include "Window/CVodirWindow.h"
#include "Input/CMouseUtilities.h"
#include "Input/CVodirMouse.h"

#include <NRunLoop.h>
#include <wingdi.h>

#include <algorithm>
#include <cmath>

namespace
{
// Starting value of the attribute query in Create; it is also how Create tells that the dialog
// procedure left the value alone.
constexpr DWORD kDefaultNativeAttributes = 252;

// Converts origin plus size to Win32 edges by truncating each sum to LONG; a negative width gives
// right < left, which is why callers normalise the result.
RECT ToRect(const BrixFrame& frame)
{
    return RECT{LONG(frame.x), LONG(frame.y), LONG(frame.x + frame.width), LONG(frame.y + frame.height)};
}

// Left <= right and top <= bottom.
RECT Normalised(RECT r)
{
    // For example, {10, 0, -30, 5} becomes {-30, 0, 10, 5}.
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    return r;
}

// Absolute tolerance of 16 float epsilons, about 1.9e-6, used to compare frame coordinates.
bool IsNearlyZero(float value)
{
    return std::fabs(value) <= 16.0f * std::numeric_limits<float>::epsilon();
}
} // namespace

CHWindow* CHWindow::Create(const BrixWindowInfo& info)
{
    BrixInitialiseThreads(); // the creating thread serves its window's messages while it waits for main
    const CREATESTRUCTW& create = info.create;
    // info.wide decides whether lpszClass is read as wide or narrow; the same flag governs the
    // title below.
    const BrixResourceName className =
        info.wide ? BrixResourceName::FromWide(create.lpszClass)
                  : BrixResourceName::FromNarrow(reinterpret_cast<const char*>(create.lpszClass));
    // FindClass hands back a class reference: every failure path below releases it, and on success
    // the window keeps it until its destructor.
    CHWindowClass* windowClass = CHWindowClass::FindClass(create.hInstance, className);
    if (windowClass == nullptr)
    {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // WS_CHILD alone chooses between placement inside the parent and top-level placement with
    // default fallbacks.
    const bool child = (DWORD(create.style) & WS_CHILD) != 0;
    CHWindow* parent = nullptr;
    if (child)
    {
        // The parent argument counts for children only; a child needs one.
        if (create.hwndParent == nullptr)
        {
            windowClass->Release();
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        // Fails for a handle that names no live window; the reference taken here keeps the parent
        // alive until the constructor has linked the child.
        parent = CWindowManager::RetainWindow(create.hwndParent);
        if (parent == nullptr)
        {
            windowClass->Release();
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    const NString title = info.wide ? Brixwin::WideToString(create.lpszName)
                                    : Brixwin::NarrowToString(reinterpret_cast<const char*>(create.lpszName));

    // Framework attributes: the dialog procedure, then the class procedure may change them.
    DWORD attributes = kDefaultNativeAttributes;
    // The dialog procedure is asked first, with a null handle, and may rewrite attributes through
    // the WPARAM pointer; the class procedure is asked only when the value is still the default,
    // so the dialog's answer wins.
    if (info.dialogProcedure != nullptr)
        CallWindowProcW(info.dialogProcedure->AsWndProc(), nullptr, WM_BRIX_QUERYNATIVEATTRIBUTES,
                        reinterpret_cast<WPARAM>(&attributes), 0);
    if (attributes == kDefaultNativeAttributes)
        CallWindowProcW(windowClass->GetWindowProcedure()->AsWndProc(), nullptr, WM_BRIX_QUERYNATIVEATTRIBUTES,
                        reinterpret_cast<WPARAM>(&attributes), 0);

    // The frame in Win32 pixels.
    BrixFrame frame;
    // Example: x 10, y 5, cx -40, cy 30 gives {10, 5, -30, 35}, normalised to {-30, 5, 10, 35}, so
    // width 40 and height 30; a parent client offset of (2, 20) then yields the frame (-28, 25,
    // 40, 30).
    if (child)
    {
        auto value = [](int v) { return v == CW_USEDEFAULT ? 0.0f : float(v); };
        const RECT r = Normalised(RECT{LONG(value(create.x)), LONG(value(create.y)),
                                       LONG(value(create.x) + value(create.cx)),
                                       LONG(value(create.y) + value(create.cy))});
        const BrixPoint offset = parent->GetClientOffset();
        frame = BrixFrame{float(r.left) + offset.x, float(r.top) + offset.y, float(r.right - r.left),
                          float(r.bottom - r.top)};
    }
    else
    {
        // Each defaulted field falls back on its own, so a window with all four fields
        // CW_USEDEFAULT gets the frame (20, 50, 300, 300).
        frame.x = create.x == CW_USEDEFAULT ? 20.0f : float(create.x);
        frame.y = create.y == CW_USEDEFAULT ? 50.0f : float(create.y);
        frame.width = create.cx == CW_USEDEFAULT ? 300.0f : float(create.cx);
        frame.height = create.cy == CW_USEDEFAULT ? 300.0f : float(create.cy);
    }

    // The owning thread has a queue from now on, so its waits serve what other threads send to the window.
    CMessageQueue* ownerQueue = nullptr;
    CEventManager::Get().GetQueue(ownerQueue, 0);
    // The creator's thread becomes the window's owner, even though the object itself is built on
    // the main thread.
    const DWORD owner = GetCurrentThreadId();
    CHWindow* window = nullptr;
    NRunLoop::AddToMainSync(
        [&]
        {
            CVodirWindow* framework = nullptr;
            // Only top-level windows that are native get a framework window; children and
            // no-native windows keep their frame in mFrame alone.
            if (!child && !info.noNative)
            {
                // The framework window is built at origin zero in framework units converted from
                // the Win32 size; its position arrives later through InternalSetFrame.
                const BrixPoint size = CWindowManager::FromWin32Size(BrixPoint{frame.width, frame.height});
                framework = new CVodirWindow(NRectangleT<float>(0.0f, 0.0f, size.x, size.y), attributes);
                framework->SetVisible(false); // shown by the show step, for WS_VISIBLE or ShowWindow

            }
            window = new CHWindow(info, windowClass, parent, framework, owner);
        });
    // Released only now, after the constructor has put the window into the parent's child list.
    if (parent != nullptr)
        parent->Release();
    // The procedures run on this thread while the main thread runs the steps.
    int status = 0;
    // A non-zero status, such as -15 when the procedure refuses creation, tears the half-built
    // window down through Destroy, and the creator receives null.
    NRunLoop::AddToMainSync([&] { status = window->Initialise(info, frame, title); });
    if (status != 0)
    {
        window->Destroy();
        return nullptr;
    }
    return window;
}

// A top-level window is its own root, while a child takes its parent's root; the update region
// starts out empty.
CHWindow::CHWindow(const BrixWindowInfo& info, CHWindowClass* windowClass, CHWindow* parent, CVodirWindow* framework,
                   DWORD owner)
    : CHObject(kHandleTypeWindow, NString()), mHandle(reinterpret_cast<HWND>(this)), mFrameworkWindow(framework),
      mClass(windowClass), mThreadID(owner), mIsDialog(info.dialogProcedure != nullptr),
      mNoNative(info.noNative), mActivatable(!info.noNative),
      mRoot(parent != nullptr ? parent->GetRoot() : this), mParent(parent), mUpdateRegion(CreateRectRgn(0, 0, 0, 0))
{
    // Counts this window against its class; Destroy undoes the count with RemoveWindow.
    mClass->AddWindow();
    const CREATESTRUCTW& create = info.create;
    if (!mNoNative)
        mEventHandler = new CHWindowEventHandler(this); // queues events until the end of creation
    // The class procedure's wrapper is copied with its own character set.
    CWindowProcedure* classProcedure = mClass->GetWindowProcedure();
    SetValue(GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(classProcedure), classProcedure->IsUnicode());
    // Children are appended at the end of the parent's list, which is the top of their order,
    // since hit-testing walks the list from the back.
    if (parent != nullptr)
    {
        StNMutex lock(parent->mWindowLock);
        parent->mChildren.push_back(this);
    }
    else
    {
        // Top-level windows get their styles now, so the show step below already sees them;
        // Initialise writes them again for every window.
        StNMutex lock(mValueLock);
        mValues[GWL_STYLE] = LONG_PTR(DWORD(create.style));
        mValues[GWL_EXSTYLE] = LONG_PTR(create.dwExStyle);
    }
    // Live from here on: the show step below already sends to the window's procedure.
    CWindowManager::RegisterWindow(this);
    if (mFrameworkWindow != nullptr)
    {
        // An empty rectangle makes GetWindowFrame read the framework window's current frame in
        // Win32 pixels, seeding mFrame before any message is sent.
        const BrixFrame frame = GetWindowFrame(BrixFrame{});
        {
            StNMutex tree(mTreeLock);
            mFrame = frame;
        }
        // The window takes over the framework window's visibility through the show step, so its procedure
        // hears WM_SHOWWINDOW before any creation message.
        SetVisible(mFrameworkWindow->IsVisible());
        mMinimised = mFrameworkWindow->IsMinimised();
    }
}

// Finishes setup on the main thread: window values, framework attributes, title, own DC and
// background, then the creation messages; it returns 0, or -15 when the procedure refused
// creation.
int CHWindow::Initialise(const BrixWindowInfo& info, const BrixFrame& frame, const NString& title)
{
    const CREATESTRUCTW& create = info.create;
    {
        StNMutex lock(mValueLock);
        // The parent's object pointer is stored here, and it doubles as the parent's handle.
        mValues[GWLP_HINSTANCE] = reinterpret_cast<LONG_PTR>(create.hInstance);
        mValues[GWLP_HWNDPARENT] = reinterpret_cast<LONG_PTR>(mParent);
        mValues[GWL_STYLE] = LONG_PTR(DWORD(create.style));
        mValues[GWL_EXSTYLE] = LONG_PTR(create.dwExStyle);
    }
    // Must follow the style writes above, because the framework attributes are derived from
    // GWL_STYLE and GWL_EXSTYLE.
    UpdateWindowStyle();
    if ((DWORD(create.style) & WS_DISABLED) != 0)
        mEnabled = false;
    if (info.dialogProcedure != nullptr)
        SetValue(DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(info.dialogProcedure), info.dialogProcedure->IsUnicode());
    SetTitle(title);
    // With CS_OWNDC the window gets one device context for its whole lifetime; DestroyOnMain
    // closes it.
    if ((mClass->GetClassStyle() & CS_OWNDC) != 0)
        mOwnDC = Brixwin::CreateWindowDC(this);
    if (mFrameworkWindow != nullptr)
    {
        // Opaque black for topmost windows, else transparent, unless the configuration names a colour.
        DWORD colour = (create.dwExStyle & WS_EX_TOPMOST) != 0 ? 0x000000FFu : 0u;
        DWORD configured = 0;
        // A configured value replaces the default whole. The highest byte feeds the first NColor
        // component and the lowest byte the last, each divided by 255, so 0xFF000080 gives 1.0, 0,
        // 0 and about 0.502.
        if (GetRegistryDWord(HKEY_CURRENT_USER, "Software\\Brixwin\\Config", "InitialWindowBackgroundColor",
                             &configured))
            colour = configured;
        mFrameworkWindow->SetBackgroundColor(NColor(float((colour >> 24) & 0xFF) / 255.0f,
                                                    float((colour >> 16) & 0xFF) / 255.0f,
                                                    float((colour >> 8) & 0xFF) / 255.0f,
                                                    float(colour & 0xFF) / 255.0f));
    }
    else if (create.hMenu != nullptr)
    {
        // Without a framework window, a non-null hMenu is stored as the window's ID, which is the
        // value GetChildByID searches for.
        StNMutex lock(mValueLock);
        mValues[GWLP_ID] = reinterpret_cast<LONG_PTR>(create.hMenu);
    }
    if (!mNoNative)
    {
        if (!SendMessageCreate(info, frame))
            return -15;
        // Dialogs skip the initialise steps here; SendMessageInitialise is the entry point that
        // runs them together with a dialog procedure.
        if (!mIsDialog)
        {
            bool alive = true;
            SendMessageInitialiseSteps(DWORD(create.style), false, nullptr, 0, nullptr, alive);
        }
    }
    else
        SetInitialFrame(&frame, nullptr);
    // The window joins the manager's framework list only after the creation messages have
    // succeeded.
    if (mFrameworkWindow != nullptr)
        CWindowManager::Get().AddWindow(this);
    // Events queued by the handler since construction are released only now, so no input reaches a
    // procedure before WM_CREATE has returned.
    if (mEventHandler != nullptr)
        mEventHandler->StartHandlingEvents();
    return 0;
}

// Always sends as Unicode through the shared message path; force is passed through unchanged, and
// DestroyOnMain sets it for the destruction messages.
LRESULT CHWindow::Send(UINT message, WPARAM wParam, LPARAM lParam, bool force)
{
    return Brixwin::SendBrixMessageAW(mHandle, message, wParam, lParam, true, force);
}

// Stores the initial frame before the first message so that procedures can query it, then sends
// WM_NCCREATE, WM_NCCALCSIZE and WM_CREATE; false means the procedure refused creation.
bool CHWindow::SendMessageCreate(const BrixWindowInfo& info, const BrixFrame& frame)
{
    // The window manager listens from here on; DestroyOnMain removes it through RemoveListeners.
    AddListener(&CWindowManager::Get());
    if (!mIsDialog)
        SendMessageBoundSizeLimits();
    SetInitialFrame(&frame, nullptr);
    // The record goes out in the character set the creator used; the send converts it per procedure.
    CREATESTRUCTW create = info.create;
    // A copy is sent, so a procedure writing into the record cannot alter info; a zero answer to
    // WM_NCCREATE aborts creation.
    if (Brixwin::SendBrixMessageAW(mHandle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create), info.wide, false) == 0)
        return false;
    RECT rect = Normalised(ToRect(frame));
    // WM_NCCALCSIZE turns the window rectangle into the client rectangle in place; only children
    // keep the result.
    Send(WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&rect));
    if (IsChild())
    {
        const BrixFrame client{float(rect.left), float(rect.top), float(rect.right - rect.left),
                               float(rect.bottom - rect.top)};
        SetInitialFrame(nullptr, &client);
    }
    // Reset to the creator's record, so edits made during WM_NCCREATE do not reach WM_CREATE; only
    // -1 counts as refusal.
    create = info.create;
    return Brixwin::SendBrixMessageAW(mHandle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create), info.wide, false) !=
           -1;
}

// Runs the steps on the main thread and returns null when the window did not survive
// WM_INITDIALOG; the caller must not use the window then.
CHWindow* CHWindow::SendMessageInitialise(DWORD style, bool unicode, CWindowProcedure* dialogProcedure,
                                          LPARAM initParam, HWND focusWindow)
{
    bool alive = true;
    NRunLoop::AddToMainSync(
        [&] { SendMessageInitialiseSteps(style, unicode, dialogProcedure, initParam, focusWindow, alive); });
    return alive ? this : nullptr;
}

void CHWindow::SendMessageInitialiseSteps(DWORD style, bool unicode, CWindowProcedure* dialogProcedure,
                                          LPARAM initParam, HWND focusWindow, bool& alive)
{
    // Kept until the function returns, so every framework change below happens while it exists.
    CVodirWindowUpdateBatcher batch;
    if (dialogProcedure != nullptr)
    {
        // The dialog procedure is called directly in the given character set, with the focus
        // candidate in WPARAM and the caller's init parameter in LPARAM.
        const LRESULT answer =
            unicode ? CallWindowProcW(dialogProcedure->AsWndProc(), mHandle, WM_INITDIALOG,
                                      reinterpret_cast<WPARAM>(focusWindow), initParam)
                    : CallWindowProcA(dialogProcedure->AsWndProc(), mHandle, WM_INITDIALOG,
                                      reinterpret_cast<WPARAM>(focusWindow), initParam);
        // The procedure may have destroyed the window; both checks are needed because Destroy
        // marks the window pending before it unregisters it.
        if (!CWindowManager::IsWindow(mHandle) || IsPendingDestruction())
        {
            alive = false;
            return;
        }
        // The given window gets the focus only when the procedure answered non-zero.
        if (focusWindow != nullptr && answer != 0)
            SetFocus(focusWindow);
        // Dialogs query their size limits only now, because SendMessageCreate skipped them.
        SendMessageBoundSizeLimits();
    }
    // WS_VISIBLE in the creation style goes through ShowWindow, so the usual show messages are
    // sent.
    if ((style & WS_VISIBLE) != 0)
        ShowWindow(mHandle, SW_SHOW);
    BrixFrame frame = GetFrame(false);
    // Example: a frame of (100, 100, 300, 200) is stored as (101, 101, 298, 198). The origins then
    // differ, and the areas 60000 and 59004 differ, so the change reports both a move and a size.
    frame = BrixFrame{frame.x + 1.0f, frame.y + 1.0f, frame.width - 2.0f, frame.height - 2.0f};
    {
        StNMutex tree(mTreeLock);
        std::swap(mFrame, frame); // the stored frame one pixel smaller: the change reports a move and a size
    }
    if (mFrameworkWindow != nullptr)
    {
        // The framework returns its limits in framework units; they are converted to Win32 pixels
        // before clamping.
        NRectangleT<float> minimum, maximum;
        bool clampPosition = false;
        mFrameworkWindow->GetLimits(minimum, maximum, clampPosition);
        const BrixFrame low = CWindowManager::ToWin32(
            BrixFrame{minimum.origin.x, minimum.origin.y, minimum.size.width, minimum.size.height});
        const BrixFrame high = CWindowManager::ToWin32(
            BrixFrame{maximum.origin.x, maximum.origin.y, maximum.size.width, maximum.size.height});
        // std::clamp needs the lower bound not above the upper one, so the upper bound is raised
        // to the lower when the limits cross: with a minimum of 200 and a maximum of 150 the width
        // becomes 200.
        frame.width = std::clamp(frame.width, low.width, std::max(low.width, high.width));
        frame.height = std::clamp(frame.height, low.height, std::max(low.height, high.height));
        if (clampPosition)
        {
            // The origin stays within the maximum rectangle.
            frame.x = std::clamp(frame.x, low.x, std::max(low.x, high.x + high.width));
            // Example: with a minimum y of 0 and a maximum rectangle at y 0 with height 800, a y
            // of 900 becomes 800.
            frame.y = std::clamp(frame.y, low.y, std::max(low.y, high.y + high.height));
        }
    }
    // Both WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED are measured against the shrunken stored
    // frame, so procedures see a move and a size change even when the frame itself is unchanged.
    InternalSetFrame(frame, true);

    std::vector<KEventKind> kinds;
    std::unordered_map<KEventKind, unsigned long long> options;
    // The procedure fills the vector and the map through the pointers; an empty vector means no
    // raw events are wanted.
    Send(WM_BRIX_QUERYRAWEVENTS, reinterpret_cast<WPARAM>(&kinds), reinterpret_cast<LPARAM>(&options));
    {
        StNMutex lock(mWindowLock);
        mRawEventKinds.assign(kinds.begin(), kinds.end());
    }
    // Native windows route raw events through their event handler; the framework's gesture events
    // are used only when there is no handler.
    if (mEventHandler != nullptr && !kinds.empty())
        mEventHandler->SetMSGEvents(kinds, options);
    else if (mFrameworkWindow != nullptr && !kinds.empty())
        mFrameworkWindow->SetGestureEvents(kinds, options);
}

// Returns a copy made under the lock, so callers can iterate it while the list changes.
std::vector<int32_t> CHWindow::GetRawEventKinds()
{
    StNMutex lock(mWindowLock);
    return mRawEventKinds;
}

// The limits start at 1 to 9000 pixels per side, and the procedure may change them; only the
// tracking sizes reach the framework window, converted from Win32 pixels.
void CHWindow::SendMessageBoundSizeLimits()
{
    MINMAXINFO info{};
    info.ptMaxSize = POINT{9000, 9000};
    info.ptMinTrackSize = POINT{1, 1};
    info.ptMaxTrackSize = POINT{9000, 9000};
    Send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    if (mFrameworkWindow != nullptr)
    {
        const BrixPoint low =
            CWindowManager::FromWin32Size(BrixPoint{float(info.ptMinTrackSize.x), float(info.ptMinTrackSize.y)});
        const BrixPoint high =
            CWindowManager::FromWin32Size(BrixPoint{float(info.ptMaxTrackSize.x), float(info.ptMaxTrackSize.y)});
        mFrameworkWindow->SetSizeLimits(NRectangleT<float>(0.0f, 0.0f, low.x, low.y),
                                        NRectangleT<float>(0.0f, 0.0f, high.x, high.y));
    }
}

// Runs on the main thread and waits; rect is captured by reference, which works because the call
// is synchronous.
void CHWindow::SetFrame(const BrixFrame& rect, bool sendChanging)
{
    NRunLoop::AddToMainSync([&] { InternalSetFrame(rect, sendChanging); });
}

void CHWindow::InternalSetFrame(BrixFrame rect, bool sendChanging)
{
    // Windows with a framework window move it first and then report to the procedures; no-native
    // windows without one only store the frame and send nothing.
    if (mFrameworkWindow != nullptr)
    {
        if ((DWORD(GetValue(GWL_STYLE)) & WS_POPUP) != 0)
        {
            // A popup's requested size counts as framework points.
            const BrixPoint size = CWindowManager::ToWin32Size(BrixPoint{rect.width, rect.height});
            rect.width = size.x;
            rect.height = size.y;
        }
        SetWindowFrame(rect);
        // The framework reports no frame changes of its own on this platform: the messages follow here.
    }
    else if (mNoNative)
    {
        StNMutex tree(mTreeLock);
        mFrame = rect;
        return;
    }
    // With sendChanging, the procedure may move or resize the proposal through
    // WM_WINDOWPOSCHANGING before the frame is stored and reported.
    if (sendChanging)
    {
        BrixFrame current = GetFrame(false);
        SendMessageBoundsChanging(current, rect);
    }
    SendMessageBoundsChanged(rect);
    // A child's move shifts the root offsets of the child and of all its descendants.
    if (IsChild())
        UpdateRootOffsets();
    // The whole window, background included, is marked for repaint after every frame change.
    InvalidateRect(mHandle, nullptr, TRUE);
}

// Coordinates are truncated to whole pixels for the WINDOWPOS. After the send, SWP_NOMOVE keeps
// the current origin and SWP_NOSIZE the current size; otherwise the procedure's values replace the
// proposal.
void CHWindow::SendMessageBoundsChanging(const BrixFrame& current, BrixFrame& proposed)
{
    WINDOWPOS position{mHandle, nullptr, int(proposed.x), int(proposed.y), int(proposed.width),
                       int(proposed.height), 0xFFFFFFFC};
    Send(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
    if ((position.flags & SWP_NOMOVE) != 0)
    {
        proposed.x = current.x;
        proposed.y = current.y;
    }
    else
    {
        proposed.x = float(position.x);
        proposed.y = float(position.y);
    }
    if ((position.flags & SWP_NOSIZE) != 0)
    {
        proposed.width = current.width;
        proposed.height = current.height;
    }
    else
    {
        proposed.width = float(position.cx);
        proposed.height = float(position.cy);
    }
}

void CHWindow::SendMessageBoundsChanged(const BrixFrame& rect)
{
    RECT client = Normalised(ToRect(rect));
    const bool child = IsChild();
    // A child learns its new client rectangle from WM_NCCALCSIZE before the change is reported.
    if (child)
        Send(WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&client));
    // The flags compare the new frame with the one stored before this change, so this read must
    // come before mFrame is overwritten below.
    const BrixFrame current = GetFrame(false);
    // Starts from a fixed mask; SWP_NOMOVE and SWP_NOSIZE are added from the comparisons below.
    // Size is judged by area as well, so going from 300×200 to 400×150 keeps 60000 and sets
    // SWP_NOSIZE.
    UINT flags = 0xFFFFFF3C;
    // A move of half a pixel still counts, since only differences within the IsNearlyZero
    // tolerance are ignored.
    if (IsNearlyZero(rect.x - current.x) && IsNearlyZero(rect.y - current.y))
        flags |= SWP_NOMOVE;
    // A portrait-landscape swap keeps the area and counts as no size change.
    if ((IsNearlyZero(rect.width - current.width) && IsNearlyZero(rect.height - current.height)) ||
        IsNearlyZero(std::fabs(rect.width * rect.height) - std::fabs(current.width * current.height)))
        flags |= SWP_NOSIZE;
    {
        // The frame and the client rectangle change under one lock, so readers never see a new
        // frame with an old client rectangle.
        StNMutex tree(mTreeLock);
        if (child)
            mClientRect = BrixFrame{float(client.left), float(client.top), float(client.right - client.left),
                                    float(client.bottom - client.top)};
        mFrame = rect;
    }
    WINDOWPOS position{mHandle, nullptr, int(rect.x), int(rect.y), int(rect.width), int(rect.height), flags};
    // Sent after the store, so a procedure that reads the frame during the message already sees
    // the new one.
    Send(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
}

// Runs on the main thread and waits. WM_SHOWWINDOW is sent on every call, but WM_WINDOWPOSCHANGED
// only when exchange shows the state really changed.
void CHWindow::SetVisible(bool visible)
{
    NRunLoop::AddToMainSync(
        [&]
        {
            const bool old = mVisible.exchange(visible);
            // Hiding always reaches the framework window; showing it is held back while
            // kWindowValueDeferNativeShow is non-zero.
            if (mFrameworkWindow != nullptr && (!visible || GetValue(kWindowValueDeferNativeShow) == 0))
                mFrameworkWindow->SetVisible(visible);
            // A hidden child leaves a hole in its parent, so its frame rectangle is invalidated in
            // the parent.
            if (!visible && IsChild())
                if (CHWindow* parent = GetParent())
                {
                    const RECT area = Normalised(ToRect(GetFrame(false)));
                    InvalidateRect(parent->GetHandle(), &area, TRUE);
                }
            {
                // WS_VISIBLE is updated before WM_SHOWWINDOW, so procedures that read GWL_STYLE
                // already see the new state.
                StNMutex values(mValueLock);
                const DWORD style = DWORD(mValues[GWL_STYLE]);
                mValues[GWL_STYLE] = LONG_PTR(visible ? style | WS_VISIBLE : style & ~DWORD(WS_VISIBLE));
            }
            Send(WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
            if (old != visible)
            {
                const BrixFrame frame = GetFrame(false);
                WINDOWPOS position{mHandle,          nullptr,          int(frame.x),
                                   int(frame.y),     int(frame.width), int(frame.height),
                                   visible ? 0xFFFFFF7Cu : 0xFFFFFFBCu};
                Send(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
            }
        });
}

// Stores the state and forwards it to the framework window; UpdateMinimised reads it back from the
// framework instead.
void CHWindow::SetMinimised(bool minimised)
{
    StNMutex window(mWindowLock);
    mMinimised = minimised;
    if (mFrameworkWindow != nullptr)
        mFrameworkWindow->SetMinimised(minimised);
}

// Moving a child to the end of the parent's list puts it on top, where hit-testing looks first;
// top-level windows reorder their framework windows instead.
void CHWindow::SetOrderTop()
{
    if (CHWindow* parent = GetParent())
    {
        StNMutex lock(parent->mWindowLock);
        std::erase(parent->mChildren, this);
        parent->mChildren.push_back(this);
    }
    else if (mFrameworkWindow != nullptr)
        mFrameworkWindow->OrderAbove(nullptr);
}

// The front of the list is the bottom of the order; erasing first keeps the window listed only
// once.
void CHWindow::SetOrderBottom()
{
    if (CHWindow* parent = GetParent())
    {
        StNMutex lock(parent->mWindowLock);
        std::erase(parent->mChildren, this);
        parent->mChildren.insert(parent->mChildren.begin(), this);
    }
    else if (mFrameworkWindow != nullptr)
        mFrameworkWindow->OrderBelow(nullptr);
}

// The values 0, -1 and -2 all move the window to the top, and 1 moves it to the bottom; any other
// value is looked up as a window, and an unknown handle leaves the order as it is.
void CHWindow::SetOrder(HWND insertAfter)
{
    const auto value = reinterpret_cast<LONG_PTR>(insertAfter);
    if (value == 0 || value == -1 || value == -2)
    {
        SetOrderTop();
        return;
    }
    if (value == 1)
    {
        SetOrderBottom();
        return;
    }
    CHWindow* after = CWindowManager::RetainWindow(insertAfter);
    if (after == nullptr)
        return;
    if (CHWindow* parent = GetParent())
    {
        StNMutex lock(parent->mWindowLock);
        auto& children = parent->mChildren;
        // Children are reordered only when after is a different child of the same parent. The
        // position is looked up again after the erase, which shifts the elements: with children A,
        // B, C, moving A after B gives B, A, C.
        if (after != this && std::find(children.begin(), children.end(), after) != children.end())
        {
            std::erase(children, this);
            children.insert(std::find(children.begin(), children.end(), after) + 1, this);
        }
    }
    else if (mFrameworkWindow != nullptr)
        mFrameworkWindow->OrderAbove(after->GetFrameworkWindow());
    // Balances RetainWindow on every path that found a window.
    after->Release();
}

// Derives the framework attributes from the Win32 styles; it does nothing without a framework
// window or while kWindowValueFrameworkFrame is non-zero.
void CHWindow::UpdateWindowStyle()
{
    if (mFrameworkWindow == nullptr || GetValue(kWindowValueFrameworkFrame) != 0)
        return;
    const DWORD style = DWORD(GetValue(GWL_STYLE));
    const DWORD exStyle = DWORD(GetValue(GWL_EXSTYLE));
    // The registry is read on every call, so a change to ForceBorderlessWindow takes effect at the
    // next style update.
    const bool borderless = GetBrixRegistryBoolean("Software\\Brixwin\\Config", "ForceBorderlessWindow",
                                                   HKEY_CURRENT_USER);
    uint32_t result = mFrameworkWindow->GetAttributes();
    // A window is plain when it is a popup or has no system menu, minimise box or maximise box; a
    // plain window gets the two bits below only from its own WS_CAPTION and WS_BORDER, while any
    // other window always gets both.
    const bool plain = (style & WS_POPUP) != 0 || (style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0;
    auto assign = [&result](uint32_t bit, bool on) { result = on ? result | bit : result & ~bit; };
    assign(0x10, !plain || (style & WS_CAPTION) == WS_CAPTION);
    assign(0x04, !plain || (style & WS_BORDER) != 0);
    if (borderless)
        result &= ~0x14u;
    // A topmost window has every attribute cleared, which overrides all the choices above.
    if ((exStyle & WS_EX_TOPMOST) != 0)
        result = 0;
    else
        assign(0x40, (style & WS_MINIMIZEBOX) != 0);
    result &= ~0x80u;
    // The result is passed as the first argument and its complement as the second.
    mFrameworkWindow->SetAttributes(result, ~result);
}

// Unregisters again in case Destroy never ran, then drops what the window holds: its font when
// that is a tracked object, its class reference, its IME context and its update region.
CHWindow::~CHWindow()
{
    CWindowManager::UnregisterWindow(this); // normally gone already, through Destroy
    if (mFont != nullptr && CHObject::IsObject(mFont))
        static_cast<CHObject*>(static_cast<void*>(mFont))->Release();
    mClass->Release();
    delete mIMEContext.load();
    DeleteObject(mUpdateRegion);
}

void CHWindow::Destroy()
{
    // Only the first call proceeds; later calls, including those DestroyOnMain makes for children,
    // return at once.
    if (mBeingDestroyed.exchange(true))
        return;
    // Marked before the main-thread teardown, so code running during WM_DESTROY can see it, as
    // SendMessageInitialiseSteps checks.
    mPendingDestruction = true;
    // The teardown runs synchronously before unregistering, so the handle stays valid while
    // WM_DESTROY and WM_NCDESTROY are sent.
    NRunLoop::AddToMainSync([this] { DestroyOnMain(); });
    CWindowManager::UnregisterWindow(this);
    mClass->RemoveWindow();
    // The flag that SetPendingDestruction set to true is reset once destruction is done.
    if (mDestructionFlag != nullptr)
        mDestructionFlag->store(false);
    // Drops one reference; the destructor runs when the last one is released.
    Release();
}

// Works in order: notify listeners, unlink from the parent, WM_DESTROY, destroy the children,
// WM_NCDESTROY, then free the framework objects.
void CHWindow::DestroyOnMain()
{
    BroadcastMessage(kBrixMsgWindowDestroyed, this);
    if (CHWindow* parent = GetParent())
    {
        StNMutex lock(parent->mWindowLock);
        std::erase(parent->mChildren, this);
    }
    Send(WM_DESTROY, 0, 0, true);
    // Children die with their parent, whatever other references they have.
    for (;;)
    {
        CHWindow* child = nullptr;
        {
            StNMutex lock(mWindowLock);
            if (mChildren.empty())
                break;
            child = mChildren.front();
            // Retained under the lock so the child survives its own Destroy, which releases a
            // reference.
            child->Retain();
        }
        child->Destroy();
        {
            StNMutex lock(mWindowLock);
            std::erase(mChildren, child); // in case its destruction had already begun elsewhere
        }
        // Without the erase above, a child whose Destroy returned early would stay at the front
        // and this loop would never end.
        child->Release();
    }
    Send(WM_NCDESTROY, 0, 0, true);
    // Discards messages still queued for the handle; the second flush at the end also removes any
    // messages posted during the teardown below.
    Brixwin::FlushBrixMessages(mHandle);
    if (mFrameworkWindow != nullptr)
    {
        // A 3D device bound to the framework window is detached before that window is deleted.
        if (Vodir3DDevice* device = Vodir3DDevice::GetDeviceForWindow(mFrameworkWindow))
            device->SetWindow(nullptr);
        CWindowManager::Get().RemoveWindow(this);
    }
    if (mOwnDC != nullptr)
    {
        CloseHandle(mOwnDC);
        mOwnDC = nullptr;
    }
    // A null font releases the previous one when it is a tracked object.
    SetFont(nullptr);
    RemoveListeners();
    delete mEventHandler;
    mEventHandler = nullptr;
    // The member is cleared before the delete, so readers of mFrameworkWindow see null rather than
    // a deleted object.
    CVodirWindow* framework = mFrameworkWindow;
    mFrameworkWindow = nullptr;
    delete framework;
    Brixwin::FlushBrixMessages(mHandle);
}

// The static reads DisableMouseGrab once per process. Releasing the grab does nothing here; a grab
// only clips the mouse to the root's framework window, when there is one.
void CHWindow::SetMouseGrab(bool grab)
{
    static const bool disabled =
        GetBrixRegistryBoolean("Software\\Brixwin\\Config", "DisableMouseGrab", HKEY_CURRENT_USER);
    CVodirWindow* framework = GetRoot()->GetFrameworkWindow();
    if (disabled || !grab || framework == nullptr)
        return;
    NPointT<float> clipped;
    CMouseUtilities::ClipMouseToWindow(framework, CVodirMouse::GetPosition(), clipped, true);
}

// Created on first use without a lock: when two threads race, compare_exchange_strong keeps one
// context, and the loser deletes its own and returns the winner's, which the failed exchange
// loaded into context.
CHIMEContext* CHWindow::GetIMEContext()
{
    CHIMEContext* context = mIMEContext.load();
    if (context != nullptr)
        return context;
    auto* made = new CHIMEContext;
    if (mIMEContext.compare_exchange_strong(context, made))
        return made;
    delete made;
    return context;
}

// The pointer is cast back only after the manager confirms that the handle names a live window.
CHWindow* CHWindow::FromHandle(HWND hwnd)
{
    return CWindowManager::IsWindow(hwnd) ? reinterpret_cast<CHWindow*>(hwnd) : nullptr;
}

CHWindow* CHWindow::GetParent()
{
    StNMutex lock(mTreeLock);
    return mParent;
}

bool CHWindow::IsChild()
{
    return GetParent() != nullptr;
}

bool CHWindow::IsRoot()
{
    return GetParent() == nullptr;
}

// Walks up the parent chain while holding this window's locks, so the locks are always taken child
// before parent.
CHWindow* CHWindow::GetRoot()
{
    StNMutex window(mWindowLock);
    StNMutex tree(mTreeLock);
    return mParent != nullptr ? mParent->GetRoot() : mRoot;
}

// Moves a child between parents, then updates the parent, the root, GWLP_HWNDPARENT and the
// offsets of the whole subtree; top-level windows and a null parent are ignored.
void CHWindow::SetParent(CHWindow* newParent)
{
    StNMutex window(mWindowLock);
    CHWindow* oldParent = GetParent();
    if (oldParent == nullptr || newParent == nullptr || newParent == oldParent)
        return; // defined only between child windows
    {
        StNMutex lock(oldParent->mWindowLock);
        std::erase(oldParent->mChildren, this);
    }
    {
        StNMutex lock(newParent->mWindowLock);
        newParent->mChildren.push_back(this);
    }
    {
        StNMutex tree(mTreeLock);
        mParent = newParent;
        mRoot = newParent->GetRoot();
    }
    {
        StNMutex values(mValueLock);
        mValues[GWLP_HWNDPARENT] = reinterpret_cast<LONG_PTR>(newParent);
    }
    UpdateRootOffsets();
}

size_t CHWindow::GetNumChildren()
{
    StNMutex lock(mWindowLock);
    return mChildren.size();
}

// Index 0 is the bottom of the order; an index past the end gives null.
CHWindow* CHWindow::GetChildByIndex(size_t index)
{
    StNMutex lock(mWindowLock);
    return index < mChildren.size() ? mChildren[index] : nullptr;
}

// Returns the first matching child, searching from bottom to top.
CHWindow* CHWindow::GetChildByID(LONG_PTR id)
{
    StNMutex lock(mWindowLock);
    for (CHWindow* child : mChildren)
        if (child->GetValue(GWLP_ID) == id)
            return child;
    return nullptr;
}

// Sums the window's own origin and those of every ancestor except the root: a child at (10, 20)
// inside a child at (5, 5) of the root gets (15, 25).
void CHWindow::UpdateRootOffsets()
{
    BrixPoint offset;
    if (CHWindow* ancestor = GetParent())
    {
        offset = GetFrame(false).GetOrigin();
        for (; ancestor != nullptr && ancestor->IsChild(); ancestor = ancestor->GetParent())
        {
            const BrixPoint origin = ancestor->GetFrame(false).GetOrigin();
            offset.x += origin.x;
            offset.y += origin.y;
        }
    }
    {
        StNMutex tree(mTreeLock);
        mRootOffset = offset;
    }
    // The children are copied so the lock is not held while descendants take their own locks.
    std::vector<CHWindow*> children;
    {
        StNMutex lock(mWindowLock);
        children = mChildren;
    }
    for (CHWindow* child : children)
        child->UpdateRootOffsets();
}

// The client rectangle is returned only for children that have one with area; otherwise the frame
// is returned.
BrixFrame CHWindow::GetFrame(bool client)
{
    StNMutex tree(mTreeLock);
    if (client && mParent != nullptr && mClientRect.HasArea())
        return mClientRect;
    return mFrame;
}

// Client origin minus frame origin, or zero while the client rectangle is empty; Create adds it to
// a new child's position.
BrixPoint CHWindow::GetClientOffset()
{
    StNMutex window(mWindowLock);
    StNMutex tree(mTreeLock);
    if (IsNearlyZero(mClientRect.width) || IsNearlyZero(mClientRect.height))
        return BrixPoint{};
    return BrixPoint{mClientRect.x - mFrame.x, mClientRect.y - mFrame.y};
}

BrixPoint CHWindow::GetRootOffset()
{
    StNMutex tree(mTreeLock);
    return mRootOffset;
}

BrixFrame CHWindow::GetWindowFrame(const BrixFrame& rect)
{
    // Without a framework window the stored Win32 frame stands for an empty rectangle.
    if (mFrameworkWindow == nullptr)
    {
        if (rect.HasArea())
            return CWindowManager::ToWin32(rect);
        StNMutex tree(mTreeLock);
        return mFrame;
    }
    // With kWindowValueFrameworkFrame set, the framework's virtual size replaces the size; with
    // kWindowValueVirtualSizeFullScreenOnly also set, that happens only while the framework window
    // wants full screen.
    bool virtualSize = GetValue(kWindowValueFrameworkFrame) != 0;
    if (virtualSize && GetValue(kWindowValueVirtualSizeFullScreenOnly) != 0)
        virtualSize = mFrameworkWindow->WantsFullScreen();
    // The framework window is read in place: callers may hold the window lock the main thread waits for.
    NRectangleT<float> frame(rect.x, rect.y, rect.width, rect.height);
    // An empty rect reads the framework window's current frame; any other rect is converted as
    // given.
    if (!rect.HasArea())
        frame = mFrameworkWindow->GetFrame();
    if (virtualSize)
        frame.size = mFrameworkWindow->GetVirtualSize(&frame);
    return CWindowManager::ToWin32(BrixFrame{frame.origin.x, frame.origin.y, frame.size.width, frame.size.height});
}

// GetWindowFrame called under the window lock.
BrixFrame CHWindow::GetWin32Frame(const BrixFrame& rect)
{
    StNMutex window(mWindowLock);
    return GetWindowFrame(rect);
}

// Ignored while kWindowValueFrameworkFrame is set or when there is no framework window; the
// rectangle is converted from Win32 pixels first.
void CHWindow::SetWindowFrame(const BrixFrame& win32Rect)
{
    if (GetValue(kWindowValueFrameworkFrame) != 0 || mFrameworkWindow == nullptr)
        return;
    const BrixFrame frame = CWindowManager::FromWin32(win32Rect);
    mFrameworkWindow->SetFrame(NRectangleT<float>(frame.x, frame.y, frame.width, frame.height));
}

// Either pointer may be null to keep that rectangle, and a client rectangle is stored only for
// children; offsets are refreshed outside the lock.
void CHWindow::SetInitialFrame(const BrixFrame* frame, const BrixFrame* client)
{
    bool child = false;
    {
        StNMutex tree(mTreeLock);
        if (frame != nullptr)
            mFrame = *frame;
        if (client != nullptr && mParent != nullptr)
            mClientRect = *client;
        child = mParent != nullptr;
    }
    if (child)
        UpdateRootOffsets();
}

// Root origin plus root offset: a root at (100, 50) with an offset of (15, 25) gives (115, 75).
BrixPoint CHWindow::GetAbsoluteOrigin()
{
    CHWindow* root = GetRoot();
    const BrixPoint rootOrigin = root->GetFrame(false).GetOrigin();
    const BrixPoint offset = GetRootOffset();
    return BrixPoint{rootOrigin.x + offset.x, rootOrigin.y + offset.y};
}

// A null window counts as origin zero. Converting the point (5, 5) from a window at absolute (110,
// 60) to one at (100, 50) gives (15, 15).
BrixPoint CHWindow::ConvertPoint(const BrixPoint& point, CHWindow* from, CHWindow* to)
{
    const BrixPoint a = from != nullptr ? from->GetAbsoluteOrigin() : BrixPoint{};
    const BrixPoint b = to != nullptr ? to->GetAbsoluteOrigin() : BrixPoint{};
    return BrixPoint{point.x + a.x - b.x, point.y + a.y - b.y};
}

// An index that was never set reads as 0.
LONG_PTR CHWindow::GetValue(int index)
{
    StNMutex lock(mValueLock);
    auto it = mValues.find(index);
    return it != mValues.end() ? it->second : 0;
}

// Procedure values are wrapped in a CWindowProcedure for the given character set, and the wrapper
// is stored instead; DWLP_DLGPROC is wrapped only for dialogs and otherwise stored raw.
void CHWindow::SetValue(int index, LONG_PTR value, bool unicode)
{
    {
        StNMutex window(mWindowLock);
        if (index == GWLP_WNDPROC)
        {
            mWindowProcedure = CWindowProcedure::Make(GWLP_WNDPROC, reinterpret_cast<const void*>(value), unicode);
            value = reinterpret_cast<LONG_PTR>(mWindowProcedure);
        }
        else if (index == DWLP_DLGPROC && mIsDialog)
        {
            mDialogProcedure = CWindowProcedure::Make(DWLP_DLGPROC, reinterpret_cast<const void*>(value), unicode);
            value = reinterpret_cast<LONG_PTR>(mDialogProcedure);
        }
        StNMutex values(mValueLock);
        mValues[index] = value;
    }
    // This value changes what GetWindowFrame reports, so the stored frame is read again.
    if (index == kWindowValueFrameworkFrame)
    {
        const BrixFrame frame = GetWindowFrame(BrixFrame{});
        StNMutex tree(mTreeLock);
        mFrame = frame;
    }
    // Both styles and the framework-frame value feed UpdateWindowStyle.
    if (index == GWL_STYLE || index == GWL_EXSTYLE || index == kWindowValueFrameworkFrame)
        UpdateWindowStyle();
}

// Properties are raw pointers that the window neither owns nor frees; a missing name gives null.
void* CHWindow::GetProperty(const BrixResourceName& id)
{
    StNMutex lock(mPropertyLock);
    auto it = mProperties.find(id);
    return it != mProperties.end() ? it->second : nullptr;
}

void CHWindow::SetProperty(const BrixResourceName& id, void* data)
{
    StNMutex lock(mPropertyLock);
    mProperties[id] = data;
}

NString CHWindow::GetTitle()
{
    StNMutex tree(mTreeLock);
    return mTitle;
}

// A child is invalidated so it repaints after the title change.
void CHWindow::SetTitle(const NString& title)
{
    {
        StNMutex tree(mTreeLock);
        mTitle = title;
    }
    if (mFrameworkWindow != nullptr)
        mFrameworkWindow->SetTitle(title);
    if (IsChild())
        InvalidateRect(mHandle, nullptr, TRUE);
}

HFONT CHWindow::GetFont()
{
    StNMutex window(mWindowLock);
    StNMutex tree(mTreeLock);
    return mFont;
}

// Only tracked objects are retained or released, and the new font is retained before the old one
// is released.
void CHWindow::SetFont(HFONT font)
{
    StNMutex window(mWindowLock);
    StNMutex tree(mTreeLock);
    if (font == mFont)
        return;
    if (font != nullptr && CHObject::IsObject(font))
        static_cast<CHObject*>(static_cast<void*>(font))->Retain();
    if (mFont != nullptr && CHObject::IsObject(mFont))
        static_cast<CHObject*>(static_cast<void*>(mFont))->Release();
    mFont = font;
}

CWindowProcedure* CHWindow::GetWindowProcedure()
{
    StNMutex window(mWindowLock);
    return mWindowProcedure;
}

CWindowProcedure* CHWindow::GetDialogProcedure()
{
    StNMutex window(mWindowLock);
    return mDialogProcedure;
}

// With effective set, the window counts as visible only when every ancestor is visible too.
bool CHWindow::IsVisible(bool effective)
{
    if (!mVisible.load())
        return false;
    if (!effective)
        return true;
    CHWindow* parent = GetParent();
    return parent == nullptr || parent->IsVisible(true);
}

void CHWindow::SetEnabled(bool enabled)
{
    StNMutex window(mWindowLock);
    mEnabled = enabled;
}

void CHWindow::SetRedrawAllowed(bool allowed)
{
    StNMutex window(mWindowLock);
    mRedrawAllowed = allowed;
}

void CHWindow::UpdateMinimised()
{
    StNMutex window(mWindowLock);
    mMinimised = mFrameworkWindow != nullptr && mFrameworkWindow->IsMinimised();
}

// The flag is set to true now, and Destroy resets it to false when it finishes.
void CHWindow::SetPendingDestruction(std::atomic<bool>* flag)
{
    StNMutex window(mWindowLock);
    mPendingDestruction = true;
    mDestructionFlag = flag;
    if (flag != nullptr)
        flag->store(true);
}

// Returns the region handle itself; the window keeps ownership and deletes it in its destructor.
HRGN CHWindow::GetUpdateRegion()
{
    StNMutex window(mWindowLock);
    return mUpdateRegion;
}

// Applies only when window has WS_CLIPSIBLINGS: every other visible sibling is removed, whatever
// its place in the order, after conversion to the coordinates of into.
void CHWindow::SubtractSiblings(CHWindow* window, CHWindow* into, BrixRegion& region)
{
    if ((DWORD(window->GetValue(GWL_STYLE)) & WS_CLIPSIBLINGS) == 0)
        return;
    CHWindow* parent = window->GetParent();
    if (parent == nullptr)
        return;
    std::vector<CHWindow*> siblings;
    {
        StNMutex lock(parent->mWindowLock);
        siblings = parent->mChildren;
    }
    for (CHWindow* sibling : siblings)
    {
        if (sibling == window || !sibling->IsVisible(false))
            continue;
        const BrixFrame frame = sibling->GetFrame(false);
        // The sibling's frame lies in the parent's coordinates; place it in ours.
        const BrixPoint origin = ConvertPoint(BrixPoint{0, 0}, sibling, into);
        region.Subtract(Normalised(ToRect(BrixFrame{origin.x, origin.y, frame.width, frame.height})));
    }
}

// Builds the region in the window's own coordinates: its full size, minus siblings, minus children
// when asked and WS_CLIPCHILDREN is set, then cut down by each ancestor, minus that ancestor's
// siblings.
void CHWindow::CalculateVisibleRegion(BrixRegion& region, bool client, bool clipChildren)
{
    const BrixFrame own = GetFrame(client);
    if (!IsVisible(true))
    {
        region.SetEmpty();
        return;
    }
    // A 300×200 window starts with the rectangle from (0, 0) to (300, 200).
    region.Set(Normalised(RECT{0, 0, LONG(own.width), LONG(own.height)}));
    SubtractSiblings(this, this, region);
    if (clipChildren && (DWORD(GetValue(GWL_STYLE)) & WS_CLIPCHILDREN) != 0)
    {
        std::vector<CHWindow*> children;
        {
            StNMutex lock(mWindowLock);
            children = mChildren;
        }
        for (CHWindow* child : children)
            if (child->IsVisible(false))
                region.Subtract(Normalised(ToRect(child->GetFrame(client))));
    }
    // Each ancestor's rectangle, moved into this window's coordinates, bounds what can show.
    for (CHWindow* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
    {
        const BrixFrame frame = ancestor->GetFrame(client);
        const BrixPoint origin = ConvertPoint(BrixPoint{0, 0}, ancestor, this);
        region.Intersect(Normalised(ToRect(BrixFrame{origin.x, origin.y, frame.width, frame.height})));
        SubtractSiblings(ancestor, this, region);
    }
}

// Runs the search on the main thread and waits; point is given in this window's coordinates.
CHWindow* CHWindow::FindWindowFromPoint(const BrixPoint& point, bool includeTransparent, unsigned maxDepth,
                                        unsigned depth)
{
    CHWindow* found = nullptr;
    NRunLoop::AddToMainSync(
        [&] { found = FindWindowFromPointOnMain(point, includeTransparent, maxDepth, depth); });
    return found;
}

CHWindow* CHWindow::FindWindowFromPointOnMain(const BrixPoint& point, bool includeTransparent,
                                              unsigned maxDepth, unsigned depth)
{
    StNMutex window(mWindowLock);
    const BrixFrame size = IsChild() ? GetFrame(false) : GetWindowFrame(BrixFrame{});
    // Points on the right and bottom edges still hit: an x equal to the width is inside.
    if (point.x < 0 || point.y < 0 || point.x > size.width || point.y > size.height)
        return nullptr;
    if (depth < maxDepth)
    {
        // Children are tried from the back of the list, the top of the order, each with the point
        // moved into its own coordinates.
        for (auto it = mChildren.rbegin(); it != mChildren.rend(); ++it)
        {
            CHWindow* child = *it;
            if (!child->IsVisible(false))
                continue;
            const BrixPoint origin = child->GetFrame(false).GetOrigin();
            if (CHWindow* hit = child->FindWindowFromPointOnMain(BrixPoint{point.x - origin.x, point.y - origin.y},
                                                                 includeTransparent, maxDepth, depth + 1))
                return hit;
        }
    }
    // Hit-transparent windows drop out only after their children were tried, so a transparent
    // parent can still return a child that was hit.
    if (!includeTransparent && GetValue(kButtonValueHitTransparent) != 0)
        return nullptr;
    return this;
}

// Takes the window lock because UnlockSendMessageLock requires it held; the point travels in
// LPARAM as two truncated integers.
LRESULT CHWindow::SendMessageMouseHitTest(CHWindow* target, const BrixPoint& point)
{
    StNMutex window(mWindowLock);
    return UnlockSendMessageLock(target->GetHandle(), WM_NCHITTEST, 0,
                                 MAKELPARAM(int(point.x), int(point.y)), true, false);
}

// The caller must hold mWindowLock; it is released for the send so the target's procedure can take
// it, and it is taken again before returning.
LRESULT CHWindow::UnlockSendMessageLock(HWND target, UINT message, WPARAM wParam, LPARAM lParam, bool unicode,
                                        bool force)
{
    const bool destroying = IsBeingDestroyed();
    // Unless destruction has begun, a retain keeps the window alive through the send.
    if (!destroying)
        Retain();
    mWindowLock.Unlock();
    const LRESULT result = Brixwin::SendBrixMessageAW(target, message, wParam, lParam, unicode, force);
    mWindowLock.Lock();
    if (destroying)
        return result;
    // The last release, and the destruction it starts, must never run inside a window procedure.
    NRunLoop::AddToMainAsync([this] { Release(); });
    return result;
}
