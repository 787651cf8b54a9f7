#include "platform/shell/single_instance.hpp"

#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/fs.hpp"

namespace postwren::platform::shell {

namespace {

// A hand-over is a few short lines; anything longer is not one.
constexpr std::size_t kMaxHandover = 64 * 1024;

std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& path = socket.native();
  if (path.size() >= sizeof address.sun_path) return std::unexpected("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

void serve_one(int client, const std::function<void(std::vector<std::string>)>& on_handover) {
  std::string data;
  char chunk[4096];
  while (data.size() < kMaxHandover) {
    ssize_t n = ::read(client, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(client);
  std::vector<std::string> urls;
  std::size_t start = 0;
  for (auto nl = data.find('\n'); nl != std::string::npos; nl = data.find('\n', start)) {
    if (nl > start) urls.push_back(data.substr(start, nl - start));
    start = nl + 1;
  }
  on_handover(std::move(urls));
}

}  // namespace

bool hand_over(const std::filesystem::path& socket, const std::vector<std::string>& urls) {
  auto address = address_of(socket);
  if (!address) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    ::close(fd);
    return false;
  }
  std::string lines;
  for (const auto& url : urls) lines += url + "\n";
  (void)base::fs::write_all(fd, lines);
  ::close(fd);
  return true;
}

std::expected<std::unique_ptr<HandoverListener>, std::string> HandoverListener::listen(
    const std::filesystem::path& socket, std::function<void(std::vector<std::string>)> on_handover) {
  auto address = address_of(socket);
  if (!address) return std::unexpected(address.error());
  std::error_code ec;
  std::filesystem::create_directories(socket.parent_path(), ec);
  ::chmod(socket.parent_path().c_str(), 0700);
  // Nobody answered there, so a socket file left is a previous program's.
  ::unlink(socket.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(fd, 8) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    return std::unexpected("listen on " + socket.string() + ": " + why);
  }
  std::unique_ptr<HandoverListener> listener(new HandoverListener());
  listener->fd_ = fd;
  std::thread([fd, on_handover = std::move(on_handover)] {
    while (true) {
      int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        ::close(fd);
        return;
      }
      serve_one(client, on_handover);
    }
  }).detach();
  return listener;
}

HandoverListener::~HandoverListener() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace postwren::platform::shell
