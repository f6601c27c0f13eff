/*
 * Detaches the listener from every broadcaster, on destruction or on request.
 */
#include "NListener.h"

NListener::~NListener()
{
    RemoveFromBroadcasters();
}

void NListener::RemoveFromBroadcasters()
{
    NBroadcaster::Detach(this);
}

bool NListener::IsListening() const
{
    return NBroadcaster::IsAttached(this);
}
