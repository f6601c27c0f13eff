/*
 * Builds a store action that holds its own copy of the source object, taking the copy's id and the
 * given tags.
 */
#include "Warmer/Vodir3DWarmerAction.h"

#include "Warmer/Vodir3DWarmerObject.h"

K3DWarmerActionStoreObject::K3DWarmerActionStoreObject(const Vodir3DWarmerObject& source,
                                                       const std::vector<NString>& objectTags)
{
    kind = kK3DWarmerActionStore;
    object = std::make_shared<Vodir3DWarmerObject>(&source);
    id = object->GetID();
    tags = objectTags;
}
