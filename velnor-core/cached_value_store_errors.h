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

// Reads a whole file. ErrCacheOpen-style callers map the error themselves.
Result<std::string> ReadWholeFile(const std::string& path);

// Writes the bytes to a new file beside `path` and renames it over `path`, so
// that readers see the old content or the new, never half of it. The file gets
// mode 0777 less the process's umask.
Error ReplaceFileAtomically(const std::string& path, std::string_view data);

// Whether anything exists at the path (a lookup that fails counts as no).
bool PathExists(const std::string& path);

}  // namespace velnor
