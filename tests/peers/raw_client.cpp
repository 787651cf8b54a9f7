#include "raw_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>

namespace postwren::test_peers {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// An address as the system's table of TCP sockets writes it: the address as stored,
// then the port, both in hexadecimal.
std::string table_address(const sockaddr_in& addr) {
  // The address is printed as stored but the port in host order, as the kernel does: on a
  // little-endian machine port 1430 gives 0100007F:0596. That is 13 characters and the terminator,
  // so 16 bytes are enough.
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", addr.sin_addr.s_addr, ntohs(addr.sin_port));
  return text;
}

// The send and receive queues of the socket whose addresses are `local` and `remote`,
// read from the system's table of TCP sockets.
struct Queues {
  // Bytes written at this end that the other end's system has not acknowledged, those still
  // waiting to go out included.
  unsigned long unacknowledged = 0;
  unsigned long unread = 0;
};

// A loopback connection has two rows in the table, one for each end with the addresses swapped, so
// the order of the arguments picks the end. Nothing comes back when no row fits.
std::optional<Queues> socket_queues(const std::string& local, const std::string& remote) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    char entry_local[16], entry_remote[16];
    Queues queues;
    // The starred fields are skipped and not counted, so 4 means that both addresses and both
    // queues were read; the width 15 leaves room for the terminator.
    if (std::sscanf(line.c_str(), " %*d: %15s %15s %*x %lx:%lx", entry_local, entry_remote, &queues.unacknowledged,
                    &queues.unread) == 4 &&
        local == entry_local && remote == entry_remote) {
      return queues;
    }
  }
  return std::nullopt;
}

}  // namespace

// A failure throws nothing: it leaves `fd_` at -1, which the other methods and connected() test.
RawClient::RawClient(std::uint16_t port, int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // Before the connection, which fixes the window it announces.
  if (fd_ >= 0 && receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  auto addr = loopback(port);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
}

RawClient::~RawClient() { close(); }

// The system may take only part of the bytes, so the loop drops the accepted front and sends the
// rest. MSG_NOSIGNAL turns a write to a closed connection into an error return where SIGPIPE would
// end the test process. After false, some of the bytes may already have gone out.
bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void RawClient::shutdown_send() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// Less than a whole millisecond left counts as passed. False stands alike for timeout, end of
// stream and error, and leaves `buffered_` as it was.
bool RawClient::fill(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[4096];
  auto n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return false;
  buffered_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::string RawClient::read_all(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (fill(deadline)) {
  }
  // Bytes that came before the limit passed are returned too, so the result does not tell a
  // finished answer from a cut one.
  return std::exchange(buffered_, {});
}

// Buffered bytes are used first, so this can succeed even after the connection has ended. On
// failure they stay buffered for a later call.
std::optional<std::string> RawClient::read_exactly(std::size_t n, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (buffered_.size() < n) {
    if (!fill(deadline)) return std::nullopt;
  }
  std::string out = buffered_.substr(0, n);
  buffered_.erase(0, n);
  return out;
}

std::optional<std::string> RawClient::read_through(std::string_view marker, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t found;
  // Each search covers the whole buffer, so a marker split over two reads is still found.
  while ((found = buffered_.find(marker)) == std::string::npos) {
    if (!fill(deadline)) return std::nullopt;
  }
  // These bytes are all buffered already, so this call does not wait: with "ab\r\n\r\ncd" and the
  // marker "\r\n\r\n" it takes 2 + 4 bytes and leaves "cd".
  return read_exactly(found + marker.size(), limit);
}

bool RawClient::read_by_server(std::chrono::milliseconds limit) {
  sockaddr_in mine{}, server{};
  socklen_t length = sizeof mine;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&mine), &length) != 0) return false;
  length = sizeof server;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&server), &length) != 0) return false;
  const std::string client_side = table_address(mine), server_side = table_address(server);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // The sending end is looked at first: once it has nothing unacknowledged, the bytes are in the
    // server's queue or already read, and the second look covers them. In the other order, bytes
    // could arrive between the looks and be missed.
    auto sent = socket_queues(client_side, server_side);
    auto received = socket_queues(server_side, client_side);
    if (sent && received && sent->unacknowledged == 0 && received->unread == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool RawClient::closed_by_server(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (fd_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    // Zero is an orderly close and a negative result an error such as a reset; both count as
    // closed.
    if (::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
  }
  return true;
}

void RawClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second call, such as the destructor's, do nothing; the old number may by then belong
  // to another descriptor.
  fd_ = -1;
}

std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  auto addr = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool port_bindable(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  auto addr = loopback(port);
  // listen is tried too, because with SO_REUSEADDR on both sockets bind can succeed beside another
  // one that is bound but not listening.
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

BusyPort::BusyPort(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // As the program's listener does, so that a connection of an earlier test still
  // closing on the port does not keep this one from holding it.
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  auto addr = loopback(port);
  socklen_t len = sizeof addr;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 1) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(addr.sin_port);
}

BusyPort::~BusyPort() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace postwren::test_peers
