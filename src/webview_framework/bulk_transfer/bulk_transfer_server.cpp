/*
 * Serves the bulk lane over plain HTTP/1.1 on the loopback interface. One thread accepts
 * connections and gives each its own detached thread, which reads a request head and body, has
 * route_bulk_request turn them into a call on BulkTransfers, and sends the answer, again and again
 * while the connection is kept alive. The open descriptors in connections_ are shared under
 * connections_mutex_; the destructor relies on them to wake and outwait the threads, which use the
 * server through a bare pointer.
 */
#include "bulk_transfer_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "memory/populate_pages.h"

namespace framework {

namespace {

constexpr std::size_t kMaxHeadSize = 16 * 1024;
// A full segment with its tag: 1048576 + 16 = 1048592 bytes.
constexpr std::size_t kMaxBodySize = kBulkSegmentSize + IsolationCipher::kTagSize;
constexpr int kIdleSeconds = 30;
constexpr std::size_t kMaxConnections = 16;

BulkResponse text_response(int status, std::string text) { return {status, std::move(text), {}}; }

// Drops the first character unseen, so the target must not be empty. "/download/ab/2" gives
// "download", "ab" and "2"; a trailing slash adds an empty part. The parts are views into the
// target's text.
std::vector<std::string_view> path_parts(std::string_view target) {
  std::vector<std::string_view> parts;
  target.remove_prefix(1);
  while (true) {
    const auto slash = target.find('/');
    parts.push_back(target.substr(0, slash));
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return parts;
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    default: return "Error";
  }
}

bool send_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error here instead of a SIGPIPE that would end the process.
    const ssize_t sent = ::send(fd, at, size, MSG_NOSIGNAL);
    if (sent <= 0) {
      if (sent < 0 && errno == EINTR) continue;
      return false;
    }
    at += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Reads into `buffer` until it holds at least `size` bytes; false when the peer left or went quiet.
bool receive_at_least(int fd, std::vector<std::uint8_t>& buffer, std::size_t size) {
  while (buffer.size() < size) {
    const std::size_t had = buffer.size();
    if (size > buffer.capacity()) {
      buffer.reserve(size);
      memory::populate_pages(buffer.data(), buffer.capacity());
    }
    // Offers recv at least 64 KiB even when one byte is wanted, so a short head and the start of
    // its body can come in one call. The size is cut back below to what really arrived; bytes
    // beyond the request stay for the next one.
    buffer.resize(std::max(size, had + 64 * 1024));
    const ssize_t got = ::recv(fd, buffer.data() + had, buffer.size() - had, 0);
    buffer.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
  }
  return true;
}

// The status line and headers of an answer; the page may read every answer, errors included.
std::string response_head(const BulkResponse& response, std::size_t body_size, bool keep_alive,
                          const std::string& page_origin) {
  return "HTTP/1.1 " + std::to_string(response.status) + " " + reason_of(response.status) + "\r\n" +
         "Access-Control-Allow-Origin: " + page_origin + "\r\n" + "Content-Type: " +
         (response.part.owner ? "application/octet-stream" : "text/plain; charset=utf-8") + "\r\n" +
         "Content-Length: " + std::to_string(body_size) + "\r\n" + (keep_alive ? "" : "Connection: close\r\n") +
         "\r\n";
}

}  // namespace

// Errors become answers, not exceptions: a bad shape is 400, a wrong method 405, a refused segment
// 403, and a download part that cannot be had 404.
BulkResponse route_bulk_request(BulkTransfers& transfers, const HttpRequestHead& head,
                                std::span<const std::uint8_t> body, std::string_view page_origin) {
  // Checked before anything else, so a request from another origin cannot use up a download part
  // or end an upload.
  if (head.origin != page_origin) return text_response(403, "requests are accepted from the page only");
  constexpr std::string_view kUploadPrefix = "/upload/";
  if (head.target.starts_with(kUploadPrefix)) {
    if (head.method != "POST") return text_response(405, "uploads are POST requests");
    const auto name = parse_segment_name(std::string_view(head.target).substr(kUploadPrefix.size()));
    if (!name) return text_response(400, "malformed upload path");
    auto received = transfers.receive_segment(name->id, name->index, name->count, name->nonce, body);
    if (!received) return text_response(403, received.error());
    return text_response(204, "");
  }
  const auto parts = path_parts(head.target);
  std::size_t index = 0;
  if (parts.size() == 3 && parts[0] == "download") {
    if (head.method != "GET") return text_response(405, "downloads are GET requests");
    if (!parse_count(parts[2], index)) return text_response(400, "malformed download path");
    // This marks the part as served before a byte is sent, so a repeated request for it gets 404.
    auto part = transfers.download_part(parts[1], index);
    if (!part) return text_response(404, "unknown download or part already fetched");
    return {200, "", std::move(*part)};
  }
  return text_response(404, "unknown path");
}

BulkTransferServer::BulkTransferServer(BulkTransfers& transfers, std::string page_origin, int listener)
    : transfers_(transfers), page_origin_(std::move(page_origin)), listener_(listener) {}

std::expected<std::unique_ptr<BulkTransferServer>, std::string> BulkTransferServer::start(BulkTransfers& transfers,
                                                                                          std::string page_origin) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which lets the system pick one; getsockname then writes the chosen port
  // back into this address for the origin.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other machines
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, static_cast<int>(kMaxConnections)) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Read before close, which may overwrite errno.
    const std::string reason = std::strerror(errno);
    if (listener >= 0) ::close(listener);
    return std::unexpected("cannot listen on the loopback interface: " + reason);
  }
  std::unique_ptr<BulkTransferServer> server(new BulkTransferServer(transfers, std::move(page_origin), listener));
  server->origin_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  // Started last, once origin_ is set. The thread keeps the bare pointer, which stays valid when
  // the unique_ptr is moved to the caller.
  server->acceptor_ = std::thread([raw = server.get()] { raw->accept_connections(); });
  return server;
}

BulkTransferServer::~BulkTransferServer() {
  // Set before the shutdown that wakes accept4, so the acceptor finds it true and returns instead
  // of retrying.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // Once the acceptor is gone no connection can be added, so the set below can only shrink.
  acceptor_.join();
  ::close(listener_);
  std::unique_lock lock(connections_mutex_);
  // Wakes threads blocked in recv or send; each then leaves serve and removes its own descriptor.
  // The wait releases the mutex they need for that.
  for (const int connection : connections_) ::shutdown(connection, SHUT_RDWR);
  connections_done_.wait(lock, [this] { return connections_.empty(); });
}

void BulkTransferServer::accept_connections() {
  while (!stopping_) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopping_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // out of descriptors: let others finish
      continue;
    }
    // Held from the count check to the insertion, so the limit is exact. A seventeenth connection
    // is closed without an answer.
    std::lock_guard lock(connections_mutex_);
    if (connections_.size() >= kMaxConnections) {
      ::close(connection);
      continue;
    }
    connections_.insert(connection);
    std::thread([this, connection] {
      // A body whose memory cannot be had ends its connection, not the program.
      try {
        serve(connection);
      } catch (const std::bad_alloc&) {
      }
      std::lock_guard done(connections_mutex_);
      // Removed before it is closed and under the same lock, so the destructor never shuts down a
      // number the system has already given to something else.
      connections_.erase(connection);
      ::close(connection);
      connections_done_.notify_all();
    }).detach();
  }
}

void BulkTransferServer::serve(int fd) {
  // Idle connections are let go, so a silent peer cannot hold the lane's threads.
  const timeval idle{kIdleSeconds, 0};
  // After 30 seconds without progress recv or send fails, which ends serve through its ordinary
  // error paths.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);

  std::vector<std::uint8_t> buffer;  // kept across requests: warm memory for the next body
  for (;;) {
    std::size_t head_end = std::string_view::npos;
    while (head_end == std::string_view::npos) {
      const std::string_view seen(reinterpret_cast<const char*>(buffer.data()), buffer.size());
      head_end = seen.find("\r\n\r\n");
      if (head_end != std::string_view::npos) break;
      // Asking for one byte more than is held waits for any new data. A head that has not ended
      // after 16 KiB closes the connection without an answer.
      if (buffer.size() > kMaxHeadSize || !receive_at_least(fd, buffer, buffer.size() + 1)) return;
    }
    auto head = parse_request_head({reinterpret_cast<const char*>(buffer.data()), head_end});
    BulkResponse response;
    // The four bytes are the blank line that ends the head; the body starts right after them.
    std::size_t consumed = head_end + 4;
    if (!head) {
      response = text_response(400, head.error());
    } else if (head->content_length > kMaxBodySize) {
      response = text_response(413, "the body is too large");
    } else {
      if (!receive_at_least(fd, buffer, consumed + head->content_length)) return;
      response = route_bulk_request(transfers_, *head,
                                    std::span(buffer).subspan(consumed, head->content_length), page_origin_);
      consumed += head->content_length;
    }
    // After a malformed head or an oversized body the unread bytes cannot be told from a next
    // request, so the connection has to end with this answer.
    const bool keep_alive = head && head->keep_alive && head->content_length <= kMaxBodySize;
    // A view into the response, which therefore has to live until both sends are done; for a
    // download its owner keeps the bytes alive even if the transfer is dropped meanwhile.
    const std::span<const std::uint8_t> body =
        response.part.owner ? response.part.bytes
                            : std::span(reinterpret_cast<const std::uint8_t*>(response.text.data()), response.text.size());
    const std::string reply = response_head(response, body.size(), keep_alive, page_origin_);
    if (!send_all(fd, reply.data(), reply.size()) || !send_all(fd, body.data(), body.size()) || !keep_alive) return;
    // Drops this request only. Bytes of a following request that came along move to the front and
    // are parsed first.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(consumed));
  }
}

}  // namespace framework
