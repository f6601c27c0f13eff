// Checks that a data tree from outside (a file or a packed block) stays inside the memory it came in:
// every definition ends inside it, every reference, array and string lies inside it.
#pragma once

#include "granny_data_type_definition.h"
#include "granny_visit_set.h"

namespace granny
{

struct memory_range
{
    const uint8* Start;
    uint64 Size;
};

struct tree_bounds
{
    const memory_range* Ranges;
    int32 Count;
    // Strings (member names too) are still stored as offsets: they are not followed and not checked.
    bool StringsAsStored = false;
};

bool BoundsContain(const tree_bounds& bounds, const void* address, uint64 size);
bool BoundsContainString(const tree_bounds& bounds, const char* text);

// Size of a record described by a definition that has passed CheckDefinition (or is built in).
bool BoundedObjectSize(const data_type_definition* type, int64* size);

// A definition stored in the bounds, with everything it leads to.
bool CheckDefinition(const tree_bounds& bounds, const data_type_definition* type, visit_set& checked);
bool CheckDefinition(const tree_bounds& bounds, const data_type_definition* type);

// The tree below (type, object). A built-in type is trusted; definitions reached through variants
// (and the type itself unless trusted) must lie in the bounds. A reference without a definition of its target
// must still lead into the bounds, and the elements of an untyped array of references too.
bool CheckTree(const tree_bounds& bounds, const data_type_definition* type, bool typeTrusted, const void* object);

} // namespace granny
