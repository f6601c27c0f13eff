#pragma once

// Saved-form helpers of the pathfinders and paths: points as three ints, point lists with a u32 count read
// one point at a time, and object references read back as one type, with the claims of the load scope.

#include "psStream.h"
#include "zekPathfinder.h"
#include "zekSaveGame.h"

#include <vector>

// Returns the first error text of a persist step.
#define PATH_P(expr)                                                                                                   \
    do                                                                                                                 \
    {                                                                                                                  \
        if (const char* err_ = (expr))                                                                                 \
            return err_;                                                                                               \
    } while (0)

namespace ZEK
{
namespace PathPersist
{

const char* PersistPoint(YOK::IPersistStream& s, YOK::Point& p);
const char* PersistPoints(YOK::IPersistStream& s, std::vector<YOK::Point>& points);

// Reads a reference of type T (null allowed); an error or another type frees what the read made.
template <class T> const char* ReadRef(YOK::IPersistStream& s, T*& out)
{
    YOK::IPersistent* object = nullptr;
    const uint32_t before = CountObjectsRead(s);
    const char* error = s.Persist(object);
    out = dynamic_cast<T*>(object);
    if (error != nullptr || (object != nullptr && out == nullptr))
    {
        out = nullptr;
        DiscardObjectRead(s, before, object);
        return error != nullptr ? error : YOK::ErrPersist;
    }
    return nullptr;
}

// A reference to an object read earlier (the realm a pathfinder serves): one this read made would have no
// owner, so it is freed and the load fails.
template <class T> const char* ReadEarlierRef(YOK::IPersistStream& s, T*& out)
{
    YOK::IPersistent* object = nullptr;
    const uint32_t before = CountObjectsRead(s);
    const char* error = s.Persist(object);
    out = dynamic_cast<T*>(object);
    const bool made = object != nullptr && CountObjectsRead(s) > before && MadeByRead(s, before, object);
    if (error != nullptr || (object != nullptr && out == nullptr) || made)
    {
        out = nullptr;
        DiscardObjectRead(s, before, object);
        return error != nullptr ? error : YOK::ErrPersist;
    }
    return nullptr;
}

// A reference the reader will own: read as T and claimed in the load scope.
template <class T> const char* ReadOwnedRef(YOK::IPersistStream& s, T*& out)
{
    T* object = nullptr;
    if (const char* error = ReadRef(s, object))
        return error;
    if (const char* error = PathLoadScope::Claim(object))
        return error;
    out = object;
    return nullptr;
}

} // namespace PathPersist
} // namespace ZEK
