#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bluetooth/runtime/object.h"

namespace velnor::bluetooth::runtime {

// The platform's rule for the identifier of an instance of a parameterised
// interface or delegate: a name-based (SHA-1, version 5) UUID in the
// runtime's namespace over "pinterface({base};arg1;arg2...)".
Guid ParameterizedInterfaceId(const Guid& base, const std::vector<std::string_view>& argument_signatures);

// SHA-1 of the bytes, as the rule needs it.
std::array<uint8_t, 20> Sha1(std::string_view bytes);

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower or upper case); for
// identifiers written in the code, so a bad text is a programming error and
// gives the zero Guid.
Guid GuidFromText(std::string_view text);

}  // namespace velnor::bluetooth::runtime
