#pragma once

#include "velnor-core/error.h"

namespace velnor {

// Fixed errors of CachedValueStore. The joined ones count as their first
// member too: ErrCacheOpen.Is(ErrCacheLoad).
extern const Error ErrCacheLoad;       // "failed to load cache value store"
extern const Error ErrCacheOpen;       // ErrCacheLoad + "failed to open cache file"
extern const Error ErrCacheUnmarshal;  // ErrCacheLoad + "failed to unmarshal cache file contents"
extern const Error ErrCacheSave;       // "failed to save cache value store"
extern const Error ErrCacheWrite;      // ErrCacheSave + "failed to write cache file"
extern const Error ErrCacheMarshal;    // ErrCacheSave + "failed to marshal cache contents"

}  // namespace velnor
