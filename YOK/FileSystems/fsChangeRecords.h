#pragma once

// The host's folder-change records: a chain of (next offset, action, name length, UTF-16 name) entries in a
// buffer filled by the host. Each entry is checked against the bytes the host reported before it is read.

#include "FileSystems/fsChangeNotifications.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace YOK
{

// Calls add with prefix + name ('\' turned into '/') and the change type of every entry whose action is
// known: added and renamed-to are created, removed and renamed-from deleted, modified modified.
void ParseChangeRecords(const unsigned char* buffer, size_t bytes, const std::string& prefix,
                        const std::function<void(const std::string&, NotificationInfo::ChangeType)>& add);

} // namespace YOK
