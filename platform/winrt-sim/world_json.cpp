/*
 * Turns the JSON description of a simulated world into the model objects that the simulator runs
 * on. ParseWorld reads the global settings, then builds the peripherals with their services and
 * packets, then the faults. The helpers report bad input by throwing, with a text that says where
 * it was found, and ParseWorld turns every such exception into an Error, so a caller gets either a
 * complete world or a default one with an error. Addresses and UUIDs are brought to one text form
 * on the way in.
 */
#include <cstdio>

#include <nlohmann/json.hpp>

#include "bluetooth/runtime/interface_id.h"
#include "platform/winrt-sim/world.h"

namespace velnor::winrt_sim {

namespace {

using nlohmann::json;

// Not derived from std::exception, which is why ParseWorld catches it separately.
struct Invalid {
  std::string what;
};

// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<uint8_t> Hex(const json& v, const std::string& where) {
  if (!v.is_string()) throw Invalid{where + ": expected a hexadecimal text"};
  const std::string s = v.get<std::string>();
  std::vector<uint8_t> out;
  // Holds the first digit of a pair until the second arrives; -1 means that none is waiting.
  // "0A:ff" gives the bytes 0x0A and 0xFF.
  int high = -1;
  for (char c : s) {
    if (c == ' ' || c == ':') continue;
    const int d = HexDigit(c);
    if (d < 0) throw Invalid{where + ": bad hexadecimal digit"};
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  // A digit left waiting at the end has no partner, so the text is refused instead of padded.
  if (high >= 0) throw Invalid{where + ": odd number of hexadecimal digits"};
  return out;
}

std::pair<rt::Guid, std::string> Uuid(const json& v, const std::string& where) {
  if (!v.is_string()) throw Invalid{where + ": expected a UUID text"};
  const std::string s = UuidText(v.get<std::string>());
  rt::Guid g = rt::GuidFromText(s);
  if (g == rt::Guid{} && s != "00000000-0000-0000-0000-000000000000") throw Invalid{where + ": bad UUID"};
  // The text is made again from the parsed value, so that the number and the text kept in the
  // model agree.
  return {g, rt::GuidText(g)};
}

uint64_t AddressNumber(const std::string& text, const std::string& where) {
  uint64_t n = 0;
  int digits = 0;
  for (char c : text) {
    if (c == ':') continue;
    const int d = HexDigit(c);
    if (d < 0) throw Invalid{where + ": bad address"};
    n = n << 4 | static_cast<uint64_t>(d);
    ++digits;
  }
  // Twelve digits fill exactly 48 bits. Colons are optional, so "0123456789AB" and
  // "01:23:45:67:89:AB" give the same number; a longer text is refused here whatever the shifts
  // above made of it.
  if (digits != 12) throw Invalid{where + ": an address has twelve hexadecimal digits"};
  return n;
}

uint32_t Properties(const json& v, const std::string& where) {
  // A number is taken as the finished bit mask, without a check of its bits. Names are combined
  // instead: "read" and "notify" give 0x02 | 0x10 = 0x12.
  if (v.is_number_unsigned()) return v.get<uint32_t>();
  if (!v.is_array()) throw Invalid{where + ": properties are a number or a list of names"};
  uint32_t bits = 0;
  for (const auto& name : v) {
    const std::string n = name.is_string() ? name.get<std::string>() : "";
    if (n == "broadcast") bits |= 0x01;
    else if (n == "read") bits |= 0x02;
    else if (n == "write_without_response") bits |= 0x04;
    else if (n == "write") bits |= 0x08;
    else if (n == "notify") bits |= 0x10;
    else if (n == "indicate") bits |= 0x20;
    else throw Invalid{where + ": unknown property " + n};
  }
  return bits;
}

AdvertisementPacket Packet(const json& v, const std::string& where) {
  AdvertisementPacket p;
  if (v.is_null()) {
    // A null entry stands for a received event whose advertisement is null, which lets a world
    // exercise that case without a fault.
    p.has_advertisement = false;
    return p;
  }
  if (v.contains("local_name")) p.local_name = v.at("local_name").get<std::string>();
  p.scan_response = v.value("scan_response", false);
  if (v.contains("manufacturer_data")) {
    for (const auto& m : v.at("manufacturer_data")) {
      p.manufacturer_data.emplace_back(m.at("company").get<uint16_t>(), Hex(m.value("data", json("")), where));
    }
  }
  return p;
}

std::vector<std::shared_ptr<ServiceModel>> Services(const json& list, const std::string& where) {
  std::vector<std::shared_ptr<ServiceModel>> out;
  for (const auto& s : list) {
    auto service = std::make_shared<ServiceModel>();
    std::tie(service->uuid, service->text) = Uuid(s.at("uuid"), where + " service");
    if (s.contains("characteristics")) {
      for (const auto& c : s.at("characteristics")) {
        auto ch = std::make_shared<CharacteristicModel>();
        std::tie(ch->uuid, ch->text) = Uuid(c.at("uuid"), where + " characteristic");
        // Without a list the characteristic can be read and written, which makes the mask 0x02 |
        // 0x08 = 0x0A.
        ch->properties = Properties(c.value("properties", json::array({"read", "write"})), where);
        if (c.contains("value")) ch->value = Hex(c.at("value"), where + " value");
        // Left unset when the key is absent, which differs from a cached value of zero bytes.
        if (c.contains("cached_value")) ch->cached_value = Hex(c.at("cached_value"), where + " cached value");
        service->characteristics.push_back(ch);
      }
    }
    out.push_back(service);
  }
  return out;
}

std::shared_ptr<PeripheralModel> Peripheral(const json& v, size_t index) {
  const std::string where = "peripherals[" + std::to_string(index) + "]";
  auto p = std::make_shared<PeripheralModel>();
  p->address_number = AddressNumber(v.at("address").get<std::string>(), where);
  // Written back from the number, so lower case or missing colons in the input do not reach the
  // model.
  p->address = AddressText(p->address_number);
  // The defaults apply to absent keys only; a key with a value of the wrong type throws and fails
  // the whole parse.
  p->rssi = v.value("rssi", int16_t{-60});
  p->advertises = v.value("advertises", true);
  p->appear_after = std::chrono::milliseconds(v.value("appear_after_ms", 0));
  p->lose_link_after = std::chrono::milliseconds(v.value("lose_link_after_ms", -1));
  p->mtu = v.value("mtu", uint16_t{23});
  p->reachable = v.value("reachable", true);
  if (v.contains("advertisements")) {
    // The list wins over the short form below, in which the peripheral object itself is read as
    // its single packet. With neither, the peripheral has no packets and a scan never reports it.
    for (const auto& a : v.at("advertisements")) p->packets.push_back(Packet(a, where));
  } else if (v.contains("local_name") || v.contains("manufacturer_data")) {
    p->packets.push_back(Packet(v, where));
  }
  if (v.contains("pairing")) {
    const auto& pairing = v.at("pairing");
    // Naming the "pairing" object is enough to allow pairing; without it can_pair keeps the
    // model's default of false.
    p->can_pair = pairing.value("can_pair", true);
    p->paired = pairing.value("paired", false);
    p->pairing_fails = pairing.value("fails", false);
    p->raises_pairing_request = pairing.value("request", true);
  }
  if (v.contains("services")) p->services = Services(v.at("services"), where);
  // An absent key leaves the cache unset, while an empty list means a cache that holds no
  // services. The cached models are objects of their own, separate from those in services.
  if (v.contains("cached_services")) p->cached_services = Services(v.at("cached_services"), where + " cache");
  return p;
}

Fault FaultOf(const json& v) {
  Fault f;
  f.member = v.at("member").get<std::string>();
  // Only the letter case changes here, so the text must include its colons to equal a peripheral's
  // address.
  if (v.contains("address")) f.address = UpperText(v.at("address").get<std::string>());
  if (v.contains("characteristic")) f.characteristic = Uuid(v.at("characteristic"), "fault").second;
  f.effect = v.value("effect", std::string("fail"));
  if (f.effect != "fail" && f.effect != "canceled" && f.effect != "error" && f.effect != "null" &&
      f.effect != "status" && f.effect != "lose_link") {
    // Refused at load, so that a misspelt effect does not pass as a fault that never shows.
    throw Invalid{"fault " + f.member + ": unknown effect " + f.effect};
  }
  f.status = v.value("status", 0);
  f.skip = v.value("skip", 0);
  f.count = v.value("count", -1);
  return f;
}

}  // namespace

std::string AddressText(uint64_t number) {
  // Six pairs of digits, five colons and the terminating null make 18. Bits above the 48th are
  // masked away.
  char out[18];
  std::snprintf(out, sizeof out, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned((number >> 40) & 0xFF),
                unsigned((number >> 32) & 0xFF), unsigned((number >> 24) & 0xFF), unsigned((number >> 16) & 0xFF),
                unsigned((number >> 8) & 0xFF), unsigned(number & 0xFF));
  return out;
}

std::string UpperText(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string UuidText(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The short form grows in two steps, so the order matters: "180F" is by now "180f", becomes
  // "0000180f" here and, being eight long, receives the base suffix next. Texts of other lengths
  // pass unchanged.
  if (text.size() == 4) text = "0000" + text;
  if (text.size() == 8) text += "-0000-1000-8000-00805f9b34fb";
  return text;
}

Result<World> ParseWorld(const std::string& text) {
  World w;
  try {
    const json v = json::parse(text);
    if (!v.is_object()) return {w, Error::New("the world is a JSON object")};
    w.radio = v.value("radio", true);
    w.latency = std::chrono::milliseconds(v.value("latency_ms", 1));
    // At least 1 ms, because each scan tick posts its successor after this interval and would
    // otherwise repeat without a pause.
    w.advertisement_interval = std::chrono::milliseconds(std::max(1, v.value("advertisement_interval_ms", 50)));
    w.radio_off_after = std::chrono::milliseconds(v.value("radio_off_after_ms", -1));
    w.stop_latency = std::chrono::milliseconds(v.value("stop_latency_ms", 0));
    const std::string lost = v.value("lost_link_writes", std::string("error"));
    if (lost != "error" && lost != "unreachable") throw Invalid{"lost_link_writes: error or unreachable"};
    w.unreachable_writes = lost == "unreachable";
    if (v.contains("peripherals")) {
      size_t i = 0;
      for (const auto& p : v.at("peripherals")) w.peripherals.push_back(Peripheral(p, i++));
    }
    if (v.contains("faults")) {
      for (const auto& f : v.at("faults")) w.faults.push_back(FaultOf(f));
    }
  } catch (const Invalid& e) {
    return {World{}, Error::New("bad world: " + e.what)};
  } catch (const std::exception& e) {
    // Syntax errors, missing required keys and wrong value types arrive here as exceptions of the
    // JSON library. The half-filled world is discarded.
    return {World{}, Error::New(std::string("bad world: ") + e.what())};
  }
  return {std::move(w), Error()};
}

}  // namespace velnor::winrt_sim
