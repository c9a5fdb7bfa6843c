#include "bluetooth/signatures.h"

#include <map>
#include <mutex>
#include <string>

#include "bluetooth/runtime/interface_id.h"

namespace velnor::bluetooth::signatures {

namespace {

// Identifiers are computed once per signature; callers come from any thread.
runtime::Guid Cached(const char* base, std::vector<std::string_view> args) {
  static std::mutex mu;
  static std::map<std::string, runtime::Guid> cache;
  std::string key = base;
  for (auto a : args) {
    key += ';';
    key += a;
  }
  std::lock_guard lock(mu);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  auto id = runtime::ParameterizedInterfaceId(runtime::GuidFromText(base), args);
  cache.emplace(std::move(key), id);
  return id;
}

}  // namespace

runtime::Guid TypedEventHandlerId(const char* sender, const char* args) {
  return Cached(kTypedEventHandlerBase, {sender, args});
}

runtime::Guid CompletedHandlerId(const char* result) { return Cached(kAsyncOperationCompletedHandlerBase, {result}); }

}  // namespace velnor::bluetooth::signatures
