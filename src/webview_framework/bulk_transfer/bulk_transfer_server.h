#pragma once

#include <atomic>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "bulk_transfers.h"
#include "http_request.h"

namespace framework {

// One answer of the bulk lane: a short text, or a download part.
struct BulkResponse {
  int status = 200;
  std::string text;
  DownloadPart part;
};

// Routes one request of the bulk lane:
//   POST /upload/<id>/<index>/<count>/<nonce as 24 hex digits>   body: the sealed segment
//   GET  /download/<id>/<index>
// Only requests from `page_origin` are served.
BulkResponse route_bulk_request(BulkTransfers& transfers, const HttpRequestHead& head,
                                std::span<const std::uint8_t> body, std::string_view page_origin);

// The loopback HTTP server of the bulk lane. Call messages carry text through the GUI thread;
// WebKit's network stack moves binary loopback HTTP many times faster, and in parallel.
class BulkTransferServer {
 public:
  // Listens on 127.0.0.1 at a port the system picks.
  static std::expected<std::unique_ptr<BulkTransferServer>, std::string> start(BulkTransfers& transfers,
                                                                               std::string page_origin);
  ~BulkTransferServer();
  BulkTransferServer(const BulkTransferServer&) = delete;
  BulkTransferServer& operator=(const BulkTransferServer&) = delete;

  // "http://127.0.0.1:<port>", for the page's policy and its bridge.
  const std::string& origin() const { return origin_; }

 private:
  BulkTransferServer(BulkTransfers& transfers, std::string page_origin, int listener);
  void accept_connections();
  void serve(int connection);

  BulkTransfers& transfers_;
  const std::string page_origin_;
  const int listener_;
  std::string origin_;
  std::atomic<bool> stopping_ = false;
  std::thread acceptor_;
  std::mutex connections_mutex_;
  std::condition_variable connections_done_;
  std::set<int> connections_;  // open connections, each served by a thread of its own
};

}  // namespace framework
