#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class TvnDirect3DDevice;

// The cores other than its maker that hold an object (a texture or a vertex buffer) in one of their slots,
// which take no reference on it. An entry stands for one slot and holds its core internally, so that the
// object can still reach the core when it ends and clear the slot there (the maker clears its own slots
// through its *IsBeingDestroyed call). A core changes its slots and this record together under its slot lock.
class TvnForeignBindings
{
  public:
    TvnForeignBindings() = default;
    TvnForeignBindings(const TvnForeignBindings&) = delete;
    TvnForeignBindings& operator=(const TvnForeignBindings&) = delete;

    // A slot of `core` now holds the object.
    void Add(TvnDirect3DDevice& core);
    // A slot of `core` let go of the object. Nothing when the object's end took the entries already: the
    // end then clears the slot and gives the hold back.
    void Remove(TvnDirect3DDevice& core);
    // At the object's end: takes every entry, calls `forget` for its core, which clears the core's slots
    // under its slot lock, and gives the entry's hold back (the core may end there).
    void ObjectEnds(const std::function<void(TvnDirect3DDevice&)>& forget);

  private:
    std::mutex mMutex;
    std::vector<TvnDirect3DDevice*> mCores;
};

// Points one of `core`'s weak slots at `object` (a texture or a vertex buffer, or null), keeping the record
// of the objects another core made. Call under the core's slot lock.
template <class Object> void TvnBindSlot(TvnDirect3DDevice& core, Object*& slot, Object* object)
{
    if (slot == object)
        return;
    if (object != nullptr && &object->GetDevice() != &core)
        object->GetForeignBindings().Add(core);
    Object* old = std::exchange(slot, object);
    if (old != nullptr && &old->GetDevice() != &core)
        old->GetForeignBindings().Remove(core);
}
