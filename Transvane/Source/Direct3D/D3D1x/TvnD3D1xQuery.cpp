/*
 * Reports whether a context currently predicates on a given predicate object.
 */
#include "Direct3D/D3D1x/TvnD3D1xQuery.h"

#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"

bool TvnD3D1xPredicate::IsBound(TvnD3D1xDeviceContext* context) const
{
    // Only the returned predicate pointer is compared; the predication value written here is
    // ignored.
    int value = 0;
    return context != nullptr && context->GetPredication(value) == this;
}
