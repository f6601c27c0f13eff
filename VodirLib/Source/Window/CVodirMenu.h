#pragma once

#include "NRefCounted.h"

#include <vector>

class CVodirMenuItem;

// A list of menu items (one reference each), possibly the sub-menu of a parent item. Reference counted.
// Used from one thread at a time.
class CVodirMenu : public NRefCounted
{
  public:
    explicit CVodirMenu(void* native = nullptr);

    // -1 appends.
    void AddItem(CVodirMenuItem* item, long index = -1);
    // Takes a reference; -1 or an empty menu appends. `index` must not pass the end.
    void InsertItem(CVodirMenuItem* item, long index);
    // Removes every occurrence and drops the reference.
    void RemoveItem(CVodirMenuItem* item);

    long GetSize() const { return long(mItems.size()); }
    CVodirMenuItem* GetItemAt(long index) const;
    long GetItemIndex(const CVodirMenuItem* item) const;
    // The first item with the command, depth first: each item, then its sub-menu, then the next item.
    CVodirMenuItem* GetItem(int command) const;

    CVodirMenuItem* GetParentItem() const { return mParentItem; }
    void SetParentItem(CVodirMenuItem* item) { mParentItem = item; }
    // Leaves the parent item: its sub-menu is cleared when it is this menu.
    void UnattachParent();

  protected:
    ~CVodirMenu() override;

    virtual void AdjustInsertIndex(long&) {}
    // Native hooks; no effect on this platform.
    void CreateNative(void*) { mNative = nullptr; }
    void DestroyNative() { mNative = nullptr; }
    void AddedItem(CVodirMenuItem*, long) {}
    void RemovedItem(CVodirMenuItem*) {}

  private:
    void* mNative = nullptr;
    std::vector<CVodirMenuItem*> mItems;
    CVodirMenuItem* mParentItem = nullptr;
};

// The process's menu bar, made on first use and never destroyed.
class CVodirMenuBar : public CVodirMenu
{
  public:
    static CVodirMenuBar* Get();

  protected:
    void AdjustInsertIndex(long&) override {}

  private:
    CVodirMenuBar();
    ~CVodirMenuBar() override = default;
    void InitialiseSelf() {}
};
