#pragma once

// Largest number of values one frame may hold; lua_checkstack raises beyond it instead of failing.
static const long long kMaxFrameValues = 65536;
