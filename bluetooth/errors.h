#pragma once

#include "velnor-core/error.h"

namespace velnor::bluetooth {

// Fixed error values of the central, made once at start. Callers compare them
// by identity and the device host matches parts of their texts.
extern const Error ErrScanInProgress;             // "bluetooth: a scan is already in progress"
extern const Error ErrNoScanInProgress;           // "bluetooth: there is no scan in progress"
extern const Error ErrWriteNotSupported;          // "bluetooth: write not supported"
extern const Error ErrWriteFailed;                // "bluetooth: write failed"
// A write whose GATT status says the device is out of reach: the same text,
// and it counts as ErrWriteFailed, but it tells a lost link by its identity.
extern const Error ErrWriteUnreachable;           // "bluetooth: write failed"
// The cause of every failed wait for an asynchronous operation, whose text is
// "async operation failed with status %d".
extern const Error ErrAsyncOperationFailed;       // "async operation failed"
extern const Error ErrReadNotSupported;           // "bluetooth: read not supported"
extern const Error ErrNotifyNotSupported;         // "bluetooth: notify/indicate not supported"
extern const Error ErrEnableNotificationsFailed;  // "bluetooth: enable notifications failed"
extern const Error ErrParseMAC;                   // "bluetooth: failed to parse MAC address"
extern const Error ErrParseUUID;                  // "bluetooth: failed to parse UUID"

}  // namespace velnor::bluetooth
