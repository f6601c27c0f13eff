#pragma once

#include "NData.h"
#include "NString.h"

#include <cstddef>
#include <cstdint>

struct sqlite3_stmt;

// Kinds of value in a result column.
enum class NDBValueType
{
    Null,
    Integer,
    Real,
    Text,
    Blob
};

// The current row of a running statement, valid only inside the row callback of NDBHandle::Execute.
// Out-of-range columns read as NULL.
class NDBResult
{
  public:
    explicit NDBResult(sqlite3_stmt* statement) : mStatement(statement) {}

    size_t GetSize() const;
    NString GetName(size_t column) const;
    NDBValueType GetType(size_t column) const;
    bool IsNull(size_t column) const { return GetType(column) == NDBValueType::Null; }

    int32_t GetInt32(size_t column) const;
    int64_t GetInt64(size_t column) const;
    double GetFloat64(size_t column) const;
    NString GetString(size_t column) const;
    NData GetData(size_t column) const;

  private:
    bool IsValid(size_t column) const { return column < GetSize(); }

    sqlite3_stmt* mStatement;
};
