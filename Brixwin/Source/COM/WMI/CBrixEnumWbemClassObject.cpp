/*
 * Implements the enumerator's synchronous Next by pulling objects one at a time from the
 * subclass's GetNext; the other enumeration methods fail.
 */
#include "COM/WMI/CBrixEnumWbemClassObject.h"

HRESULT CBrixEnumWbemClassObject::Next(LONG, ULONG uCount, IWbemClassObject** apObjects, ULONG* puReturned)
{
    if (puReturned == nullptr || (uCount > 0 && apObjects == nullptr))
        return WBEM_E_INVALID_PARAMETER;
    *puReturned = 0;
    while (*puReturned < uCount)
    {
        IWbemClassObject* object = GetNext();
        apObjects[*puReturned] = object;
        if (object == nullptr)
            break;
        ++*puReturned;
    }
    // For example, uCount 3 with two objects left fills slots 0 and 1, sets slot 2 to null and
    // *puReturned to 2, and returns WBEM_S_FALSE.
    return *puReturned == uCount && uCount > 0 ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
}

HRESULT CBrixEnumWbemClassObject::Reset()
{
    return WBEM_E_FAILED;
}

HRESULT CBrixEnumWbemClassObject::NextAsync(ULONG, IWbemObjectSink*)
{
    return WBEM_E_FAILED;
}

HRESULT CBrixEnumWbemClassObject::Clone(IEnumWbemClassObject**)
{
    return WBEM_E_FAILED;
}

HRESULT CBrixEnumWbemClassObject::Skip(LONG, ULONG)
{
    return WBEM_E_FAILED;
}
