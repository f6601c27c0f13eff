#pragma once

#include "Forward.h"
#include "NDigest.h"
#include "NString.h"
#include "Warmer/Vodir3DWarmerTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

enum K3DWarmerActionKind : int32_t
{
    kK3DWarmerActionStore = 0,
    kK3DWarmerActionReplace = 1,
    kK3DWarmerActionReport = 2,
    kK3DWarmerActionDelete = 3,
    kK3DWarmerActionTime = 4,
    kK3DWarmerActionTrust = 5,
    kK3DWarmerActionTags = 6,
};

// One store operation queued for the warmer's worker thread.
struct K3DWarmerAction
{
    int32_t kind = kK3DWarmerActionStore;
    NDigest128 id;
    NDigest128 secondID; // the replacement's id
    std::shared_ptr<Vodir3DWarmerObject> object;
    double time = 0.0;
    int64_t trustDelta = 0;
    std::vector<NString> tags;
    K3DWarmerReason reason = kK3DWarmerReasonPrepareFailed;
};

// Stores a copy of the object (sharing nothing with it) under the tags.
struct K3DWarmerActionStoreObject : K3DWarmerAction
{
    K3DWarmerActionStoreObject(const Vodir3DWarmerObject& object, const std::vector<NString>& tags);
};

struct K3DWarmerActionUpdateTags : K3DWarmerAction
{
    K3DWarmerActionUpdateTags(const NDigest128& objectID, const std::vector<NString>& newTags)
    {
        kind = kK3DWarmerActionTags;
        id = objectID;
        tags = newTags;
    }
};

// What the actions of one pass found: the renames the store made, old id to new id.
struct K3DWarmerActionResults
{
    K3DWarmerIDMap renames;
};
