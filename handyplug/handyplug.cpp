#include "handyplug/handyplug.h"

#include <google/protobuf/descriptor.h>

#include <string>

#include "velnor-core/startup_failure.h"
#include "velnor-proto/handyplug/handyplug.pb.h"
#include "velnor-proto/protocomm/protocomm.pb.h"

namespace velnor::handyplug {

namespace {

// Encoding these fixed messages cannot fail short of memory running out;
// should it, the process ends as a failed start-up step does.
std::vector<uint8_t> Encode(const google::protobuf::MessageLite& message) {
  std::string bytes;
  if (!message.SerializeToString(&bytes)) {
    ExitOnStartupFailure("marshaling error: cannot encode " + message.GetTypeName());
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> GetHandyInitialiser() {
  ::protocomm::SessionData session;
  session.mutable_sec0()->mutable_sc();
  return Encode(session);
}

std::vector<uint8_t> GetHandyLinearCommand(uint32_t duration, double position) {
  ::handyplug::Payload payload;
  ::handyplug::LinearCmd* command = payload.add_messages()->mutable_linearcmd();
  command->set_id(2);
  command->set_deviceindex(0);
  ::handyplug::LinearCmd::Vector* vector = command->add_vectors();
  vector->set_index(0);
  vector->set_duration(duration);
  vector->set_position(position);
  return Encode(payload);
}

Error RegisterSchemas() {
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  // Naming the descriptors links the generated code in and registers it.
  for (const auto* descriptor : {::handyplug::Payload::descriptor(), ::protocomm::SessionData::descriptor()}) {
    if (!descriptor || pool->FindMessageTypeByName(descriptor->full_name()) != descriptor) {
      return Error::New("schema not registered: " + (descriptor ? descriptor->full_name() : std::string("?")));
    }
  }
  return Error();
}

}  // namespace velnor::handyplug
