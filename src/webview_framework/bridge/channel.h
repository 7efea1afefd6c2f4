#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace framework {

class Bridge;

// An ordered one-way stream from a service to the page, named by the page's callback id.
class Channel {
 public:
  Channel(Bridge& bridge, std::uint32_t callback_id) : bridge_(bridge), callback_id_(callback_id) {}
  // Parses the page's "__CHANNEL__:<id>" text.
  static std::shared_ptr<Channel> from_argument(Bridge& bridge, const nlohmann::json& argument);

  void send(nlohmann::json message);  // thread-safe; index order is the order of calls
  void end();

 private:
  Bridge& bridge_;
  const std::uint32_t callback_id_;
  std::mutex mutex_;
  std::uint64_t next_index_ = 0;
  bool ended_ = false;
};

}  // namespace framework
