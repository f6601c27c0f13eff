/*
 * Holds static state and helpers for stepping through binary data. ApplyTemplate chains step calls
 * and remembers how far they moved, and the alignment helpers round pointers up to a boundary.
 */
#include "System/CByteSwap.h"

int64_t CByteSwap::smLastTemplateSize = 0;
bool CByteSwap::smLoggingEnabled = false;
// While this is 0, AlignPointerToSize returns every pointer unchanged.
long CByteSwap::smDefaultAlignment = 0;

int64_t CByteSwap::ApplyTemplate(void* data, Step step, int count, int argument)
{
    void* at = data;
    for (int index = 0; step != nullptr && index < count; ++index)
        at = step(at, argument);
    smLastTemplateSize = int64_t(reinterpret_cast<intptr_t>(at) - reinterpret_cast<intptr_t>(data));
    return smLastTemplateSize;
}

unsigned long CByteSwap::GetBytesToAlign(const void* pointer, unsigned long alignment)
{
    if (alignment == 0)
        return 0;
    // E.g. address 1030 with alignment 8 leaves a rest of 6, so 2 bytes are added.
    const unsigned long rest = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer) % alignment);
    return rest == 0 ? 0 : alignment - rest;
}

void* CByteSwap::AlignPointerToSize(void* pointer, long size)
{
    const long alignment = smDefaultAlignment < size ? smDefaultAlignment : size;
    if (alignment <= 0)
        return pointer;
    return static_cast<char*>(pointer) + GetBytesToAlign(pointer, static_cast<unsigned long>(alignment));
}

bool CByteSwap::SetLogging(bool enabled)
{
    const bool previous = smLoggingEnabled;
    smLoggingEnabled = enabled;
    return previous;
}
