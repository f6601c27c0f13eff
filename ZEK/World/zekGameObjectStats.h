#pragma once

// The developer report of the world's population: game objects per class, split by whether they still share
// the default extension record or carry one of their own.

#include "zekMap.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ZEK
{

class GameObjectStatsGather : public IMapEnum
{
  public:
    using ClassCount = std::pair<std::string, int64_t>;

    EEnumerationStatus Object(GameObject* obj) override;
    std::string Report() const;

  private:
    std::map<std::string, int64_t> m_default;
    std::map<std::string, int64_t> m_own;
};

} // namespace ZEK
