#pragma once

#include "velnor-core/error.h"

namespace velnor::bluetooth {

// Fixed error values of the central, made once at start. Callers compare them
// by identity and the device host matches parts of their texts.
extern const Error ErrScanInProgress;             // "bluetooth: a scan is already in progress"
extern const Error ErrNoScanInProgress;           // "bluetooth: there is no scan in progress"
extern const Error ErrWriteNotSupported;          // "bluetooth: write not supported"
extern const Error ErrWriteFailed;                // "bluetooth: write failed"
// Joined to ErrWriteFailed when the platform finds the device out of reach, so
// that the device host, which treats errors about the connection as a lost
// device, hears of it.
extern const Error ErrWriteUnreachable;           // "bluetooth: device not connected (unreachable)"
extern const Error ErrReadNotSupported;           // "bluetooth: read not supported"
extern const Error ErrNotifyNotSupported;         // "bluetooth: notify/indicate not supported"
extern const Error ErrEnableNotificationsFailed;  // "bluetooth: enable notifications failed"
extern const Error ErrParseMAC;                   // "bluetooth: failed to parse MAC address"
extern const Error ErrParseUUID;                  // "bluetooth: failed to parse UUID"

}  // namespace velnor::bluetooth
