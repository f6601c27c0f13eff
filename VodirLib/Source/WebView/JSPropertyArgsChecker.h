#pragma once

#include "NArray.h"
#include "NString.h"
#include "NVariant.h"

#include <vector>

namespace JSInterface
{
// Checks values that cross the page bridge against type patterns: words such as "int", "float", "bool",
// "string", "array<...>" and "dict<...>" joined by ",", where commas inside angle brackets belong to the word.
class PropertyArgsChecker
{
  public:
    static bool CheckAgainstTypePattern(const NString& name, const NArray& args, const NString& pattern);
    // False, with `words` untouched, for an unclosed "<" or a ">" that closes nothing.
    static bool SplitTypePattern(const NString& pattern, std::vector<NString>& words);
    static bool CheckTypeOfArg(const NString& name, const NVariant& value, const NString& word);

  private:
    static bool CheckPattern(const NString& name, const NArray& args, const NString& pattern, int depth);
    static bool CheckArg(const NString& name, const NVariant& value, const NString& word, int depth);
    static bool CheckElement(const NString& name, const NVariant& value, const NString& inner, int depth);
};
} // namespace JSInterface
