#include "bluetooth/runtime/interface_id.h"

#include <openssl/evp.h>

#include <cstdio>

#include <string>

namespace velnor::bluetooth::runtime {

namespace {

// The namespace of the runtime's parameterised-interface identifiers.
constexpr uint8_t kPinterfaceNamespace[16] = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                              0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 16 bytes in text order: Data1 to Data3 big-endian, then Data4.
Guid GuidFromBytes(const uint8_t* bytes) {
  Guid g;
  g.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}

}  // namespace

std::string GuidText(const Guid& g) {
  char out[37];
  std::snprintf(out, sizeof out, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return out;
}

Guid GuidFromText(std::string_view text) {
  uint8_t bytes[16] = {};
  int n = 0;
  for (char c : text) {
    if (c == '-') continue;
    const int v = HexValue(c);
    if (v < 0 || n >= 32) return Guid{};
    bytes[n / 2] = static_cast<uint8_t>(bytes[n / 2] | (n % 2 == 0 ? v << 4 : v));
    ++n;
  }
  if (n != 32) return Guid{};
  return GuidFromBytes(bytes);
}

std::array<uint8_t, 20> Sha1(std::string_view bytes) {
  std::array<uint8_t, 20> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha1(), nullptr);
  return digest;
}

Guid ParameterizedInterfaceId(const Guid& base, const std::vector<std::string_view>& argument_signatures) {
  std::string signature = "pinterface({" + GuidText(base) + "}";
  for (auto arg : argument_signatures) {
    signature += ';';
    signature += arg;
  }
  signature += ')';

  std::string input(reinterpret_cast<const char*>(kPinterfaceNamespace), sizeof kPinterfaceNamespace);
  input += signature;
  const auto hash = Sha1(input);

  Guid g = GuidFromBytes(hash.data());
  // Version 5 in the top nibble of the third field, the RFC 4122 variant in
  // the top bits of the fourth.
  g.Data3 = static_cast<uint16_t>((g.Data3 & 0x0FFF) | 0x5000);
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

}  // namespace velnor::bluetooth::runtime
