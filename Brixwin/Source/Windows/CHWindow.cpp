#include "Windows/CHWindow.h"

#include "Messages/BrixMessages.h"
#include "Text/BrixNarrowText.h"
#include "Windows/CHWindowClass.h"
#include "Windows/CWindowManager.h"
#include "Windows/CWindowProcedure.h"

#include <NRunLoop.h>

#include <algorithm>
#include <cmath>

namespace
{
RECT ToRect(const BrixFrame& frame)
{
    return RECT{LONG(frame.x), LONG(frame.y), LONG(frame.x + frame.width), LONG(frame.y + frame.height)};
}

// Left <= right and top <= bottom.
RECT Normalised(RECT r)
{
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    return r;
}

bool IsNearlyZero(float value)
{
    return std::fabs(value) <= 16.0f * std::numeric_limits<float>::epsilon();
}
} // namespace

CHWindow* CHWindow::Create(const BrixWindowInfo& info)
{
    const BrixResourceName className =
        info.wide ? BrixResourceName::FromWide(info.create.lpszClass)
                  : BrixResourceName::FromNarrow(reinterpret_cast<const char*>(info.create.lpszClass));
    CHWindowClass* windowClass = CHWindowClass::FindClass(info.create.hInstance, className);
    if (windowClass == nullptr)
    {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    CHWindow* parent = nullptr;
    if (info.create.hwndParent != nullptr)
    {
        parent = CWindowManager::RetainWindow(info.create.hwndParent);
        if (parent == nullptr)
        {
            windowClass->Release();
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    auto* window = new CHWindow(info, windowClass, parent);
    if (parent != nullptr)
    {
        StNMutex lock(parent->mWindowLock);
        parent->mChildren.push_back(window);
    }
    const BrixFrame frame{float(info.create.x), float(info.create.y), float(info.create.cx),
                          float(info.create.cy)};
    window->SetInitialFrame(&frame, nullptr);
    CWindowManager::AddWindow(window);
    if (parent != nullptr)
        parent->Release();
    return window;
}

CHWindow::CHWindow(const BrixWindowInfo& info, CHWindowClass* windowClass, CHWindow* parent)
    : CHObject(kHandleTypeWindow, NString()), mHandle(reinterpret_cast<HWND>(this)), mClass(windowClass),
      mThreadID(GetCurrentThreadId()), mIsDialog(info.dialogProcedure != nullptr), mNoNative(info.noNative),
      mActivatable(!info.noNative), mRoot(parent != nullptr ? parent->GetRoot() : this), mParent(parent)
{
    mClass->AddWindow();
    const CREATESTRUCTW& create = info.create;
    mTitle = info.wide ? Brixwin::WideToString(create.lpszName)
                       : Brixwin::NarrowToString(reinterpret_cast<const char*>(create.lpszName));
    mEnabled = (create.style & WS_DISABLED) == 0;
    mVisible = (create.style & WS_VISIBLE) != 0;
    // The class procedure's wrapper is copied with its own character set.
    CWindowProcedure* classProcedure = mClass->GetWindowProcedure();
    SetValue(GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(classProcedure), classProcedure->IsUnicode());
    if (info.dialogProcedure != nullptr)
        SetValue(DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(info.dialogProcedure),
                 info.dialogProcedure->IsUnicode());
    StNMutex lock(mValueLock);
    mValues[GWLP_HINSTANCE] = reinterpret_cast<LONG_PTR>(create.hInstance);
    mValues[GWLP_HWNDPARENT] = reinterpret_cast<LONG_PTR>(parent);
    if ((create.style & WS_CHILD) != 0)
        mValues[GWLP_ID] = reinterpret_cast<LONG_PTR>(create.hMenu);
    mValues[GWL_STYLE] = LONG_PTR(DWORD(create.style));
    mValues[GWL_EXSTYLE] = LONG_PTR(create.dwExStyle);
}

CHWindow::~CHWindow()
{
    CWindowManager::RemoveWindow(this); // normally gone already, through Destroy
    if (mFont != nullptr && CHObject::IsObject(mFont))
        static_cast<CHObject*>(static_cast<void*>(mFont))->Release();
    mClass->Release();
}

void CHWindow::Destroy()
{
    if (mPendingDestruction.exchange(true))
        return;
    Brixwin::SendBrixMessageAW(mHandle, WM_DESTROY, 0, 0, true, true);
    std::vector<CHWindow*> children;
    {
        StNMutex lock(mWindowLock);
        children = mChildren;
        for (CHWindow* child : children)
            child->Retain();
    }
    for (CHWindow* child : children)
    {
        child->Destroy();
        child->Release();
    }
    mBeingDestroyed = true;
    BroadcastMessage(kBrixMsgWindowDestroyed, this);
    Brixwin::SendBrixMessageAW(mHandle, WM_NCDESTROY, 0, 0, true, true);
    Brixwin::FlushBrixMessages(mHandle);
    CWindowManager::RemoveWindow(this);
    if (CHWindow* parent = GetParent())
    {
        StNMutex lock(parent->mWindowLock);
        std::erase(parent->mChildren, this);
    }
    mClass->RemoveWindow();
    if (mDestructionFlag != nullptr)
        mDestructionFlag->store(false);
    Release();
}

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

CHWindow* CHWindow::GetRoot()
{
    StNMutex window(mWindowLock);
    StNMutex tree(mTreeLock);
    return mParent != nullptr ? mParent->GetRoot() : mRoot;
}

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

CHWindow* CHWindow::GetChildByIndex(size_t index)
{
    StNMutex lock(mWindowLock);
    return index < mChildren.size() ? mChildren[index] : nullptr;
}

CHWindow* CHWindow::GetChildByID(LONG_PTR id)
{
    StNMutex lock(mWindowLock);
    for (CHWindow* child : mChildren)
        if (child->GetValue(GWLP_ID) == id)
            return child;
    return nullptr;
}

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
    std::vector<CHWindow*> children;
    {
        StNMutex lock(mWindowLock);
        children = mChildren;
    }
    for (CHWindow* child : children)
        child->UpdateRootOffsets();
}

BrixFrame CHWindow::GetFrame(bool client)
{
    StNMutex tree(mTreeLock);
    if (client && mParent != nullptr && mClientRect.HasArea())
        return mClientRect;
    return mFrame;
}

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
    // Without a framework window (none is connected yet) the given rectangle stands for itself; an empty
    // one reads as the stored frame.
    BrixFrame frame = rect;
    if (!frame.HasArea())
    {
        StNMutex tree(mTreeLock);
        frame = mFrame;
    }
    return CWindowManager::ToWin32(frame);
}

BrixFrame CHWindow::GetWin32Frame(const BrixFrame& rect)
{
    StNMutex window(mWindowLock);
    return GetWindowFrame(rect);
}

void CHWindow::SetWindowFrame(const BrixFrame& win32Rect)
{
    const BrixFrame frame = CWindowManager::FromWin32(win32Rect);
    (void)frame;
    if (GetValue(kWindowValueFrameworkFrame) != 0 || mFrameworkWindow == nullptr)
        return; // nothing to push the frame to
}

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

BrixPoint CHWindow::GetAbsoluteOrigin()
{
    CHWindow* root = GetRoot();
    const BrixPoint rootOrigin = root->GetFrame(false).GetOrigin();
    const BrixPoint offset = GetRootOffset();
    return BrixPoint{rootOrigin.x + offset.x, rootOrigin.y + offset.y};
}

BrixPoint CHWindow::ConvertPoint(const BrixPoint& point, CHWindow* from, CHWindow* to)
{
    const BrixPoint a = from != nullptr ? from->GetAbsoluteOrigin() : BrixPoint{};
    const BrixPoint b = to != nullptr ? to->GetAbsoluteOrigin() : BrixPoint{};
    return BrixPoint{point.x + a.x - b.x, point.y + a.y - b.y};
}

LONG_PTR CHWindow::GetValue(int index)
{
    StNMutex lock(mValueLock);
    auto it = mValues.find(index);
    return it != mValues.end() ? it->second : 0;
}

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
    if (index == kWindowValueFrameworkFrame)
    {
        const BrixFrame frame = GetWindowFrame(BrixFrame{});
        StNMutex tree(mTreeLock);
        mFrame = frame;
    }
    // Style changes reach the framework window through the lifecycle layer, which joins later.
}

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

void CHWindow::SetTitle(const NString& title)
{
    StNMutex tree(mTreeLock);
    mTitle = title;
}

HFONT CHWindow::GetFont()
{
    StNMutex window(mWindowLock);
    StNMutex tree(mTreeLock);
    return mFont;
}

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
    mMinimised = false; // framework windows are never minimised on this platform
}

void CHWindow::SetPendingDestruction(std::atomic<bool>* flag)
{
    StNMutex window(mWindowLock);
    mPendingDestruction = true;
    mDestructionFlag = flag;
    if (flag != nullptr)
        flag->store(true);
}

HRGN CHWindow::GetUpdateRegion()
{
    return nullptr; // the update region is always empty; GDI regions join later
}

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

void CHWindow::CalculateVisibleRegion(BrixRegion& region, bool client, bool clipChildren)
{
    const BrixFrame own = GetFrame(client);
    if (!IsVisible(true))
    {
        region.SetEmpty();
        return;
    }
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
    for (CHWindow* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
    {
        const BrixFrame frame = ancestor->GetFrame(client);
        const BrixPoint origin = ConvertPoint(BrixPoint{0, 0}, ancestor, this);
        region.Intersect(Normalised(ToRect(BrixFrame{origin.x, origin.y, frame.width, frame.height})));
        SubtractSiblings(ancestor, this, region);
    }
}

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
    if (point.x < 0 || point.y < 0 || point.x > size.width || point.y > size.height)
        return nullptr;
    if (depth < maxDepth)
    {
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
    if (!includeTransparent && GetValue(kButtonValueHitTransparent) != 0)
        return nullptr;
    return this;
}

LRESULT CHWindow::SendMessageMouseHitTest(CHWindow* target, const BrixPoint& point)
{
    StNMutex window(mWindowLock);
    return UnlockSendMessageLock(target->GetHandle(), WM_NCHITTEST, 0,
                                 MAKELPARAM(int(point.x), int(point.y)), true, false);
}

LRESULT CHWindow::UnlockSendMessageLock(HWND target, UINT message, WPARAM wParam, LPARAM lParam, bool unicode,
                                        bool force)
{
    const bool destroying = IsBeingDestroyed();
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
