#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velnor {

// The one error type of the system. A default-constructed Error means "no
// error". An error has a text, optionally a wrapped cause, or is a join of
// member errors. Fixed error values are made once and compared by identity:
// copies of one value are the same error, two values with equal texts are not.
class Error {
 public:
  Error() = default;

  // A plain error with the given text.
  static Error New(std::string text);

  // An error whose text is `format` with its first "%w" replaced by the
  // cause's text; the cause is kept, so Is() sees through it. Without "%w" in
  // the format the text is the format alone.
  static Error Wrap(std::string_view format, Error cause);

  // An error made of the members in order (no-error members are dropped). Its
  // text is the members' texts, one per line; it counts as each member. Joining
  // nothing but no-errors gives no error.
  static Error Join(std::vector<Error> members);

  explicit operator bool() const { return impl_ != nullptr; }
  bool ok() const { return impl_ == nullptr; }

  // The full text; empty for no error.
  const std::string& Text() const;
  Error Cause() const;
  const std::vector<Error>& Members() const;

  // Whether this error is `target`, wraps it, or (for a join) has a member
  // that is it, at any depth.
  bool Is(const Error& target) const;

  // Identity: the same error value.
  friend bool operator==(const Error& a, const Error& b) { return a.impl_ == b.impl_; }

 private:
  struct Impl;
  explicit Error(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// A value beside an error, as operations that can fail return them:
//   auto [value, err] = Parse(text);
// Shows the text (or "<no error>") in test failure messages.
void PrintTo(const Error& e, std::ostream* os);

template <class T>
using Result = std::pair<T, Error>;

}  // namespace velnor
