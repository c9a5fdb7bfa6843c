/*
 * Defines the store's fixed errors, with each specific failure joined onto a load or save base
 * error.
 */
#include "velnor-core/cached_value_store_errors.h"

namespace velnor {

// The base must stand above its joins: globals in one file are initialized top to bottom, and Join
// would drop a base that is still empty.
const Error ErrCacheLoad = Error::New("failed to load cache value store");
const Error ErrCacheOpen = Error::Join({ErrCacheLoad, Error::New("failed to open cache file")});
const Error ErrCacheUnmarshal = Error::Join({ErrCacheLoad, Error::New("failed to unmarshal cache file contents")});
const Error ErrCacheSave = Error::New("failed to save cache value store");
const Error ErrCacheWrite = Error::Join({ErrCacheSave, Error::New("failed to write cache file")});
const Error ErrCacheMarshal = Error::Join({ErrCacheSave, Error::New("failed to marshal cache contents")});

}  // namespace velnor
