/*
 * Builds a menu tree with reference counts: a menu retains the items it holds, and an item retains
 * its submenu. The back pointers from item to menu and from menu to parent item are not retained.
 * Each setter stores a differing value and then calls UpdateState with the aspect that changed.
 * CreateNative and DestroyNative bracket each object's life. CVodirMenuBar is one shared instance,
 * made on the first call to Get.
 */
#include "Window/CVodirMenu.h"

#include "Window/CVodirMenuItem.h"

#include <algorithm>

CVodirMenuItem::CVodirMenuItem()
{
    CreateNative();
}

CVodirMenuItem::CVodirMenuItem(const NString& text, int32_t command) : mText(text), mCommand(command)
{
    CreateNative();
}

CVodirMenuItem::~CVodirMenuItem()
{
    if (mSubmenu != nullptr)
    {
        // The back pointer is cleared before the release, so the submenu's UnattachParent will not
        // call back into this item as it dies.
        mSubmenu->SetParentItem(nullptr);
        mSubmenu->Release();
    }
    DestroyNative();
}

void CVodirMenuItem::SetSeparator(bool separator)
{
    if (separator == mSeparator)
        return;
    mSeparator = separator;
    UpdateState(kKMenuUpdateSeparator);
}

void CVodirMenuItem::SetEnabled(bool enabled)
{
    if (enabled == mEnabled)
        return;
    mEnabled = enabled;
    UpdateState(kKMenuUpdateEnabled);
}

void CVodirMenuItem::SetChecked(bool checked)
{
    if (checked == mChecked)
        return;
    mChecked = checked;
    UpdateState(kKMenuUpdateChecked);
}

void CVodirMenuItem::SetText(const NString& text)
{
    if (text == mText)
        return;
    mText = text;
    UpdateState(kKMenuUpdateText);
}

void CVodirMenuItem::SetCommand(int32_t command)
{
    if (command == mCommand)
        return;
    mCommand = command;
    UpdateState(kKMenuUpdateCommand);
}

void CVodirMenuItem::SetSubmenu(CVodirMenu* menu)
{
    if (menu == mSubmenu)
        return;
    if (menu != nullptr)
    {
        // The menu is retained before it is detached from its old parent, because that parent's
        // SetSubmenu(nullptr) releases it and could otherwise free it.
        menu->Retain();
        if (menu->GetParentItem() != nullptr)
            menu->UnattachParent();
        menu->SetParentItem(this);
    }
    // The old submenu is released only after the new one is installed.
    CVodirMenu* old = mSubmenu;
    mSubmenu = menu;
    if (old != nullptr)
    {
        old->SetParentItem(nullptr);
        old->Release();
    }
    UpdateState(kKMenuUpdateSubmenu);
}

CVodirMenu::CVodirMenu(void* native)
{
    CreateNative(native);
}

CVodirMenu::~CVodirMenu()
{
    UnattachParent();
    // Removing from the back releases each item's retains, just as RemoveItem does.
    while (!mItems.empty())
        RemoveItem(mItems.back());
    DestroyNative();
}

void CVodirMenu::AddItem(CVodirMenuItem* item, long index)
{
    // AdjustInsertIndex may change the index, and AddedItem then sees the position that was
    // actually used.
    AdjustInsertIndex(index);
    InsertItem(item, index);
    AddedItem(item, index);
}

void CVodirMenu::InsertItem(CVodirMenuItem* item, long index)
{
    if (item == nullptr)
        return;
    item->Retain();
    item->SetParent(this);
    // A negative or out-of-range index appends: index 5 in a three-item menu puts the item at
    // index 3.
    if (index < 0 || mItems.empty() || size_t(index) >= mItems.size())
        mItems.push_back(item);
    else
        mItems.insert(mItems.begin() + index, item);
}

void CVodirMenu::RemoveItem(CVodirMenuItem* item)
{
    // RemovedItem runs even when the item is not in the menu.
    RemovedItem(item);
    // An item inserted twice was retained twice, so it is released once for each copy it had.
    const auto count = std::count(mItems.begin(), mItems.end(), item);
    if (count == 0)
        return;
    std::erase(mItems, item);
    item->SetParent(nullptr);
    for (long i = 0; i < count; ++i)
        item->Release();
}

CVodirMenuItem* CVodirMenu::GetItemAt(long index) const
{
    // An out-of-range index gives nullptr rather than failing.
    return index >= 0 && size_t(index) < mItems.size() ? mItems[size_t(index)] : nullptr;
}

long CVodirMenu::GetItemIndex(const CVodirMenuItem* item) const
{
    const auto found = std::find(mItems.begin(), mItems.end(), item);
    return found != mItems.end() ? long(found - mItems.begin()) : -1;
}

CVodirMenuItem* CVodirMenu::GetItem(int command) const
{
    for (CVodirMenuItem* item : mItems)
    {
        // The search is depth-first: each item is tested before its submenu, and the first match
        // wins.
        if (item->GetCommand() == command)
            return item;
        if (item->GetSubmenu() != nullptr)
            if (CVodirMenuItem* found = item->GetSubmenu()->GetItem(command))
                return found;
    }
    return nullptr;
}

void CVodirMenu::UnattachParent()
{
    CVodirMenuItem* parent = mParentItem;
    // The pointer is cleared before SetSubmenu, and SetSubmenu runs only if the parent really
    // holds this menu, so a menu attached elsewhere leaves the parent alone.
    mParentItem = nullptr;
    if (parent != nullptr && parent->GetSubmenu() == this)
        parent->SetSubmenu(nullptr);
}

CVodirMenuBar::CVodirMenuBar() : CVodirMenu(nullptr)
{
    InitialiseSelf();
}

CVodirMenuBar* CVodirMenuBar::Get()
{
    // Made once on first use and never deleted; C++ makes this static initialisation thread-safe.
    static CVodirMenuBar* sBar = new CVodirMenuBar();
    return sBar;
}
