/*
 * Reads columns from the current row of an SQLite statement. Every accessor first compares the
 * column with sqlite3_column_count, so a column out of range reads as Null, zero or empty.
 */
#include "NDBResult.h"

#include <sqlite3.h>

size_t NDBResult::GetSize() const
{
    return size_t(sqlite3_column_count(mStatement));
}

NString NDBResult::GetName(size_t column) const
{
    const char* name = IsValid(column) ? sqlite3_column_name(mStatement, int(column)) : nullptr;
    return name != nullptr ? NString(name) : NString();
}

NDBValueType NDBResult::GetType(size_t column) const
{
    if (!IsValid(column))
        return NDBValueType::Null;
    switch (sqlite3_column_type(mStatement, int(column)))
    {
        case SQLITE_INTEGER:
            return NDBValueType::Integer;
        case SQLITE_FLOAT:
            return NDBValueType::Real;
        case SQLITE_TEXT:
            return NDBValueType::Text;
        case SQLITE_BLOB:
            return NDBValueType::Blob;
        default:
            return NDBValueType::Null;
    }
}

int32_t NDBResult::GetInt32(size_t column) const
{
    return IsValid(column) ? int32_t(sqlite3_column_int(mStatement, int(column))) : 0;
}

int64_t NDBResult::GetInt64(size_t column) const
{
    return IsValid(column) ? int64_t(sqlite3_column_int64(mStatement, int(column))) : 0;
}

double NDBResult::GetFloat64(size_t column) const
{
    return IsValid(column) ? sqlite3_column_double(mStatement, int(column)) : 0.0;
}

NString NDBResult::GetString(size_t column) const
{
    if (!IsValid(column))
        return {};
    // The text is fetched before its byte count so the count matches the converted text. NULL and
    // zero-length text both give an empty NString.
    const unsigned char* text = sqlite3_column_text(mStatement, int(column));
    const int size = sqlite3_column_bytes(mStatement, int(column));
    if (text == nullptr || size <= 0)
        return {};
    return NString(std::string_view(reinterpret_cast<const char*>(text), size_t(size)));
}

NData NDBResult::GetData(size_t column) const
{
    if (!IsValid(column))
        return {};
    // A NULL column and a zero-length blob both give an empty NData; GetType tells them apart.
    const void* bytes = sqlite3_column_blob(mStatement, int(column));
    const int size = sqlite3_column_bytes(mStatement, int(column));
    if (bytes == nullptr || size <= 0)
        return {};
    return NData(size_t(size), bytes);
}
