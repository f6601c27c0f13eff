#include "Messages/CMessageQueue.h"

void CMessageQueue::ProcessSends()
{
}

void CMessageQueue::ClearSends()
{
}
