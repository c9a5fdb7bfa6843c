/*
 * Implements errors as shared pointers to constant records, with a null pointer for no error.
 * Copies share one record, so comparing pointers compares identity, while New, Wrap and a Join
 * that keeps a member each make a new record. Is searches the cause and the members recursively.
 */
#include "velnor-core/error.h"

#include <ostream>

namespace velnor {

struct Error::Impl {
  std::string text;
  Error cause;
  std::vector<Error> members;
};

namespace {
// Text and Members return references, so the no-error case needs objects that outlive the call.
const std::string kEmpty;
const std::vector<Error> kNoMembers;
}  // namespace

Error Error::New(std::string text) {
  return Error(std::make_shared<const Impl>(Impl{std::move(text), Error(), {}}));
}

Error Error::Wrap(std::string_view format, Error cause) {
  std::string text(format);
  if (auto at = text.find("%w"); at != std::string::npos) {
    text.replace(at, 2, cause.Text());
  }
  return Error(std::make_shared<const Impl>(Impl{std::move(text), std::move(cause), {}}));
}

Error Error::Join(std::vector<Error> members) {
  std::vector<Error> kept;
  std::string text;
  for (auto& m : members) {
    if (!m) continue;
    // Asks kept rather than text, so a first member with an empty text still gets its own line.
    if (!kept.empty()) text += '\n';
    text += m.Text();
    kept.push_back(std::move(m));
  }
  if (kept.empty()) return Error();
  return Error(std::make_shared<const Impl>(Impl{std::move(text), Error(), std::move(kept)}));
}

const std::string& Error::Text() const { return impl_ ? impl_->text : kEmpty; }

Error Error::Cause() const { return impl_ ? impl_->cause : Error(); }

const std::vector<Error>& Error::Members() const { return impl_ ? impl_->members : kNoMembers; }

bool Error::Is(const Error& target) const {
  // No error matches only no error. This also ends the recursion, as a plain error's cause is
  // empty.
  if (!impl_ || !target.impl_) return impl_ == target.impl_;
  if (impl_ == target.impl_) return true;
  if (impl_->cause.Is(target)) return true;
  for (const auto& m : impl_->members) {
    if (m.Is(target)) return true;
  }
  return false;
}

void PrintTo(const Error& e, std::ostream* os) { *os << (e ? "\"" + e.Text() + "\"" : std::string("<no error>")); }

}  // namespace velnor
