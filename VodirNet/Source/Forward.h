#pragma once

// Forward declarations of the online client's classes, for headers that only pass them around.

#include <cstdint>

class CHTTPLogger;
class CVodirNetAuthenticatedService;
class CVodirNetCallback_base;
template <typename T> class CVodirNetCallback;
template <typename T> class CVodirNetCallbackRef;
class CVodirNetCore;
class CVodirNetHttpCache;
class CVodirNetHttpResponder_Base;
template <typename T> class CVodirNetHttpResponder;
class CVodirNetIDBaseCommon;
class CVodirNetJSONParser;
class CVodirNetService;
class CVodirNetServiceThread;
class CVodirNetTrigger;
class CVodirNetURI;
class CVodirNetUser;
struct CVodirNetConfig;
template <typename T> class CResponderList;
