/*
 * Gives each parameter name a prefix (":" unless it already starts with one), then replaces the
 * value of an existing entry with that name or appends a new one, keeping their order.
 */
#include "NDBQuery.h"

void NDBQuery::Set(const NString& name, Value value)
{
    NString key = name;
    const char first = key.IsEmpty() ? 0 : key.GetUTF8()[0];
    if (first != ':' && first != '@' && first != '$' && first != '?')
        key = NString(":") + key;
    for (Parameter& parameter : mParameters)
    {
        if (parameter.name == key)
        {
            parameter.value = std::move(value);
            return;
        }
    }
    mParameters.push_back(Parameter{key, std::move(value)});
}
