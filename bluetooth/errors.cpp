#include "bluetooth/errors.h"

namespace velnor::bluetooth {

const Error ErrScanInProgress = Error::New("bluetooth: a scan is already in progress");
const Error ErrNoScanInProgress = Error::New("bluetooth: there is no scan in progress");
const Error ErrWriteNotSupported = Error::New("bluetooth: write not supported");
const Error ErrWriteFailed = Error::New("bluetooth: write failed");
const Error ErrWriteUnreachable = Error::Wrap("bluetooth: write failed", ErrWriteFailed);
const Error ErrAsyncOperationFailed = Error::New("async operation failed");
const Error ErrReadNotSupported = Error::New("bluetooth: read not supported");
const Error ErrNotifyNotSupported = Error::New("bluetooth: notify/indicate not supported");
const Error ErrEnableNotificationsFailed = Error::New("bluetooth: enable notifications failed");
const Error ErrParseMAC = Error::New("bluetooth: failed to parse MAC address");
const Error ErrParseUUID = Error::New("bluetooth: failed to parse UUID");

}  // namespace velnor::bluetooth
