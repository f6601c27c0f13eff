/*
 * Lists the ways a build can be distributed, as fixed 32-bit values; kDeliveryMethodCount follows
 * the last one, and the DLC code falls back to kDeliveryMethodUnknown without application info.
 */
#pragma once

#include <cstdint>

// How a build is distributed.
enum DeliveryMethod : int32_t
{
    kDeliveryMethodDVD = 0,
    kDeliveryMethodDownload = 1,
    kDeliveryMethodAppStore = 2,
    kDeliveryMethodLegacyDVD = 3,
    kDeliveryMethodUnknown = 4,
    kDeliveryMethodAppStoreShim = 5,
    kDeliveryMethodSteam = 6,
    kDeliveryMethodOrigin = 7,
    kDeliveryMethodUnlocked = 8,
    kDeliveryMethodiOS = 9,
    kDeliveryMethodFuze = 10,
    kDeliveryMethodAndroid = 11,
    kDeliveryMethodtvOS = 12,
    kDeliveryMethodLinux = 13,
    kDeliveryMethodSwitch = 14,
    kDeliveryMethodCount = 15,
};
