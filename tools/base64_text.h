#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velnor::tools {

// Standard padded base64.
std::string Base64Text(const uint8_t* data, std::size_t size);

}  // namespace velnor::tools
