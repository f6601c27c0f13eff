#pragma once

// Filling the shader cache ahead of use: precompilation of the variants that earlier runs listed, once per
// hardware profile of an INI file, and a step-by-step precache that requests every variant the cache has met
// and draws one invisible triangle with it.

#include "crProgressiveLoad.h"
#include "reShaderCache.h"

#include <atomic>
#include <set>
#include <string>
#include <vector>

namespace QV
{

class ShaderCachePL : public YOK::IProgressiveLoad
{
  public:
    explicit ShaderCachePL(ShaderCache* cache) : m_cache(cache) {}

    void BeginLoad() override;
    bool LoadQuant() override;
    bool IsLoadComplete() override { return m_cursor >= m_keys.size(); }
    void EndLoad() override;

  private:
    ShaderCache* m_cache;
    // The map's keys taken at the start: loading inserts new entries, which would move a live cursor.
    std::vector<TShaderKey> m_keys;
    size_t m_cursor = 0;
};

// The lines of shader-list texts: split at line breaks, empty lines dropped, sorted and distinct.
void AddShaderListLines(const std::string& text, std::set<std::string>& lines);
// The key of a list line: the name up to the first "|" and the definition of the whole line.
TShaderKey ShaderListKey(const std::string& line);

// The engine's one-shot request flag: set by the scripts' thread, taken by the render thread.
extern std::atomic<bool> s_bShadersRequested;

} // namespace QV
