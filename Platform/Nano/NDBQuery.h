#pragma once

#include "NData.h"
#include "NString.h"

#include <cstdint>
#include <variant>
#include <vector>

// One SQL statement with its named parameters. Values are always bound, never pasted into the text.
class NDBQuery
{
  public:
    using Value = std::variant<std::monostate, int64_t, double, NString, NData>;

    struct Parameter
    {
        NString name; // with its prefix character, for example ":id"
        Value value;
    };

    NDBQuery() = default;
    NDBQuery(const NString& sql) : mSQL(sql) {}
    NDBQuery(const char* sql) : mSQL(sql) {}

    const NString& GetSQL() const { return mSQL; }
    const std::vector<Parameter>& GetParameters() const { return mParameters; }

    // Binds `name` (":" is added unless it starts with ":", "@", "$" or "?"; "?2" names the numbered
    // parameter 2). Setting a name again replaces it.
    void SetParameter(const NString& name, int32_t value) { Set(name, int64_t(value)); }
    void SetParameter(const NString& name, int64_t value) { Set(name, value); }
    void SetParameter(const NString& name, double value) { Set(name, value); }
    void SetParameter(const NString& name, const NString& value) { Set(name, value); }
    void SetParameter(const NString& name, const char* value) { Set(name, NString(value)); }
    void SetParameter(const NString& name, const NData& value) { Set(name, value); }
    void SetParameterNull(const NString& name) { Set(name, std::monostate{}); }

    void ClearParameters() { mParameters.clear(); }

  private:
    void Set(const NString& name, Value value);

    NString mSQL;
    std::vector<Parameter> mParameters;
};
