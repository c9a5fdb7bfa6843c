#pragma once

// A small persistent map, loaded whole from a JSON object file when made and
// written back whole when its owner asks. No lock of its own: the owner holds
// one around every call. Needs the JSON codec: link `nativemessaging` too.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "nativemessaging/json_record.h"
#include "velnor-core/cached_value_store_errors.h"
#include "velnor-core/error.h"
#include "velnor-core/files.h"

namespace velnor {

template <class K, class V>
class CachedValueStore {
 public:
  // The path gains ".json" unless it already ends so (case counts).
  static Result<std::unique_ptr<CachedValueStore>> New(std::string path) {
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".json") != 0) path += ".json";
    std::unique_ptr<CachedValueStore> store(new CachedValueStore(std::move(path)));
    if (Error err = store->Load()) return {nullptr, err};
    return {std::move(store), Error()};
  }

  // Replaces the entries with the file's. A missing file is no error and
  // changes nothing; a failure leaves the entries as they were.
  Error Load() {
    if (!PathExists(filePath_)) return Error();
    auto [content, err] = ReadWholeFile(filePath_);
    if (err) return ErrCacheOpen;
    std::map<K, V> fresh;
    if (Error derr = json::Decode(content, fresh)) return Error::Join({ErrCacheUnmarshal, derr});
    cache_ = std::move(fresh);
    hasChanges_ = false;
    return Error();
  }

  // Writes the entries when they changed since the last Load (and, as the
  // change mark is kept, at every later Save too). The file is replaced
  // atomically, so a crash never leaves half an object behind.
  Error Save() const {
    if (!hasChanges_) return Error();
    auto [json, err] = json::Encode(cache_);
    if (err) return Error::Join({ErrCacheMarshal, err});
    if (Error werr = ReplaceFileAtomically(filePath_, json)) return Error::Join({ErrCacheWrite, werr});
    return Error();
  }

  // Whether the store changed.
  bool Add(const K& key, const V& value) {
    auto it = cache_.find(key);
    if (it != cache_.end() && it->second == value) return false;
    cache_[key] = value;
    hasChanges_ = true;
    return true;
  }

  // The value and true, or the value type's zero value and false.
  std::pair<V, bool> Get(const K& key) const {
    auto it = cache_.find(key);
    if (it == cache_.end()) return {V{}, false};
    return {it->second, true};
  }

  // Whether the key was there.
  bool Remove(const K& key) {
    if (cache_.erase(key) == 0) return false;
    hasChanges_ = true;
    return true;
  }

  uint64_t GetCount() const { return cache_.size(); }
  const std::string& GetFilePath() const { return filePath_; }

 private:
  explicit CachedValueStore(std::string path) : filePath_(std::move(path)) {}

  std::string filePath_;
  std::map<K, V> cache_;
  bool hasChanges_ = false;
};

template <class K, class V>
Result<std::unique_ptr<CachedValueStore<K, V>>> NewCachedValueStore(std::string path) {
  return CachedValueStore<K, V>::New(std::move(path));
}

}  // namespace velnor
