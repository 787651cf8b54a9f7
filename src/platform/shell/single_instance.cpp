#include "platform/shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "base/fs.hpp"
#include "base/log.hpp"
#include "platform/shell/log_target.hpp"

namespace postwren::platform::shell {

namespace {

using base::fs::UniqueFd;
using Clock = std::chrono::steady_clock;

// A hand-over is a few short lines; anything longer is not one.
constexpr std::size_t kMaxHandover = 64 * 1024;
// Later starts served at once; more wait in the socket's backlog for a place.
constexpr std::size_t kMaxClients = 16;
constexpr int kBacklog = 8;
// The running program's answer to a hand-over it took.
constexpr std::string_view kTaken = "ok\n";
// The wait before a later start tries again to connect while the backlog is full.
constexpr auto kConnectRetry = std::chrono::milliseconds(20);

std::string last_error_text() { return std::strerror(errno); }

// The address of a socket file. A socket's address holds a path of at most 107 bytes;
// the socket of a longer path is named through its folder, opened and reached as
// /proc/self/fd/N, for as long as the address lives.
struct UnixAddress {
  sockaddr_un address{};
  UniqueFd folder;
};

struct AddressError {
  bool no_folder = false;  // nobody can listen there
  std::string text;
};

bool set_path(sockaddr_un& address, const std::string& path) {
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::expected<UnixAddress, AddressError> address_of(const std::filesystem::path& socket) {
  UnixAddress out;
  out.address.sun_family = AF_UNIX;
  if (set_path(out.address, socket.native())) return out;
  const std::string too_long = "socket path longer than an address holds: " + socket.string();
  out.folder.reset(::open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!out.folder) {
    const bool no_folder = errno == ENOENT || errno == ENOTDIR;
    return std::unexpected(AddressError{no_folder, too_long + ": its folder: " + last_error_text()});
  }
  const std::string by_folder = "/proc/self/fd/" + std::to_string(out.folder.get());
  struct stat opened {};
  struct stat named {};
  if (::fstat(out.folder.get(), &opened) != 0 || ::stat(by_folder.c_str(), &named) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return std::unexpected(AddressError{false, too_long + ": " + by_folder + " does not name its folder"});
  }
  if (!set_path(out.address, by_folder + "/" + socket.filename().string())) {
    return std::unexpected(AddressError{false, too_long + ": so is its file name"});
  }
  return out;
}

// A listening socket at `socket`, in a folder of the user's own. Called where nobody
// answered at `socket`, so a file left there is an ended program's and is replaced.
std::expected<UniqueFd, std::string> listen_at(const std::filesystem::path& socket) {
  std::error_code ec;
  std::filesystem::create_directories(socket.parent_path(), ec);
  ::chmod(socket.parent_path().c_str(), 0700);
  ::unlink(socket.c_str());
  // Made anew each time: the folder may have been made anew.
  auto address = address_of(socket);
  if (!address) return std::unexpected(address.error().text);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected("socket: " + last_error_text());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), sizeof address->address) != 0 ||
      ::listen(fd.get(), kBacklog) != 0) {
    return std::unexpected("listen on " + socket.string() + ": " + last_error_text());
  }
  return fd;
}

enum class AcceptFailure {
  Transient,       // the next accept may well succeed
  OutOfResources,  // no descriptor or memory now: accept again after a pause
  Broken,          // the socket itself failed
};

AcceptFailure classify_accept_error(int error) {
  switch (error) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO: return AcceptFailure::Transient;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return AcceptFailure::OutOfResources;
    default: return AcceptFailure::Broken;
  }
}

// Each whole line of `data` that is not empty; a last line without its line feed was
// cut short and is left out.
std::vector<std::string> whole_lines(const std::string& data) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto nl = data.find('\n'); nl != std::string::npos; nl = data.find('\n', start)) {
    if (nl > start) lines.push_back(data.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

int milliseconds_until(Clock::time_point now, Clock::time_point then) {
  if (then <= now) return 0;
  // Rounded up, so that the wait never ends just before `then`.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
  return static_cast<int>(std::min<std::int64_t>(wait, 60'000));
}

// Waits until `fd` is ready for `events`; false once `deadline` has passed.
bool wait_until_ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, milliseconds_until(Clock::now(), deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Sends all of `data` on the non-blocking `fd` by `deadline`.
bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_until_ready(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// What the running program answered on the non-blocking `fd` by `deadline`, up to the
// length of its "ok"; nothing when it said nothing in time.
std::optional<std::string> answer_of(int fd, Clock::time_point deadline) {
  std::string answer;
  while (answer.size() < kTaken.size()) {
    char chunk[8];
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, kTaken.size() - answer.size()));
    if (n > 0) {
      answer.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_until_ready(fd, POLLIN, deadline)) return std::nullopt;
    } else {
      break;  // the end, or the connection failed
    }
  }
  return answer;
}

}  // namespace

// One thread that waits, with poll, on the listening socket, on every later start that
// is sending its lines, and on the stop signal.
class HandoverListener::Server {
 public:
  Server(std::filesystem::path socket, UniqueFd listening, UniqueFd wake,
         std::function<void(std::vector<std::string>)> on_handover, HandoverListenerOptions options)
      : socket_(std::move(socket)),
        listening_(std::move(listening)),
        wake_(std::move(wake)),
        watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        on_handover_(std::move(on_handover)),
        options_(options) {
    if (!watch_) {
      base::log::warn(kLogTarget, "deep-link hand-over: cannot watch {} ({}); a removed socket file is not noticed",
                      socket_.parent_path().string(), last_error_text());
    }
    watch_socket_file();
  }

  void start() {
    thread_ = std::thread([this] { run(); });
  }

  void stop() {
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }

 private:
  struct Client {
    UniqueFd fd;
    std::string data;
    Clock::time_point deadline;
  };

  // Which file a path names, links not followed.
  struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
  };

  static std::optional<FileId> file_id(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
  }

  void run() {
    while (true) {
      Clock::time_point now = Clock::now();
      if (!listening_ && now >= resume_at_) listen_again(now);

      std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}, {watch_.get(), POLLIN, 0}};  // -1 when not watching
      const bool accepting = listening_ && now >= resume_at_ && clients_.size() < kMaxClients;
      if (accepting) fds.push_back({listening_.get(), POLLIN, 0});
      const std::size_t first_client = fds.size();
      const std::size_t polled_clients = clients_.size();
      for (const auto& client : clients_) fds.push_back({client.fd.get(), POLLIN, 0});

      if (::poll(fds.data(), fds.size(), poll_timeout(now)) < 0) {
        if (errno == EINTR) continue;
        // Out of memory for the wait itself: try again a little later.
        std::this_thread::sleep_for(options_.retry_pause);
        continue;
      }
      if (fds[0].revents != 0) return;  // stop
      now = Clock::now();
      if (fds[1].revents != 0) check_socket_file(now);

      for (std::size_t i = 0; i < polled_clients; ++i) {
        if (fds[first_client + i].revents != 0 && read_from(clients_[i])) finish(clients_[i], false);
      }
      for (auto& client : clients_) {
        if (client.fd && now >= client.deadline) finish(client, true);  // too slow, or silent
      }
      std::erase_if(clients_, [](const Client& client) { return !client.fd; });

      if (accepting && fds[2].revents != 0) {
        if ((fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
          restart(now, "the socket was shut down");
        } else {
          accept_one(now);
        }
      }
    }
  }

  // Until the first client deadline or the end of a pause; no limit when neither.
  int poll_timeout(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    if (resume_at_ > now) next = resume_at_;
    for (const auto& client : clients_) next = next ? std::min(*next, client.deadline) : client.deadline;
    return next ? milliseconds_until(now, *next) : -1;
  }

  void accept_one(Clock::time_point now) {
    UniqueFd client(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (client) {
      clients_.push_back(Client{std::move(client), {}, now + options_.client_deadline});
      return;
    }
    const int error = errno;
    switch (classify_accept_error(error)) {
      case AcceptFailure::Transient: return;
      case AcceptFailure::OutOfResources: resume_at_ = now + options_.retry_pause; return;
      case AcceptFailure::Broken: restart(now, std::strerror(error)); return;
    }
  }

  // Drops the failed socket and listens anew: at once, or after a pause when the last
  // restart was only just now (a socket that fails again at once).
  void restart(Clock::time_point now, std::string_view why) {
    base::log::warn(kLogTarget, "deep-link hand-over socket {} failed ({}), listening again", socket_.string(), why);
    listening_.reset();
    resume_at_ = now < last_restart_ + options_.retry_pause ? now + options_.retry_pause : now;
    last_restart_ = now;
  }

  void listen_again(Clock::time_point now) {
    auto listening = listen_at(socket_);
    if (!listening) {
      if (!listen_failing_) base::log::warn(kLogTarget, "deep-link hand-over: {}", listening.error());
      listen_failing_ = true;
      resume_at_ = now + options_.retry_pause;
      return;
    }
    if (listen_failing_) base::log::info(kLogTarget, "deep-link hand-over: listening again at {}", socket_.string());
    listen_failing_ = false;
    listening_ = std::move(*listening);
    watch_socket_file();
  }

  // Notes which file the socket is and watches its folder for removals (of the file,
  // or of the folder itself).
  void watch_socket_file() {
    bound_ = file_id(socket_);
    if (!watch_) return;
    if (watched_ >= 0) ::inotify_rm_watch(watch_.get(), watched_);
    watched_ = ::inotify_add_watch(watch_.get(), socket_.parent_path().c_str(),
                                   IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF);
  }

  // After a removal in the socket's folder: a socket file that is gone is made anew,
  // for a later start would otherwise find nobody and run as a second program. A file
  // of someone else's in its place is left alone.
  void check_socket_file(Clock::time_point now) {
    char events[4096];
    while (::read(watch_.get(), events, sizeof events) > 0) {
    }
    if (!listening_) return;  // made anew anyway
    const auto found = file_id(socket_);
    if (found == bound_) return;
    if (found) {
      base::log::warn(kLogTarget, "deep-link hand-over: another file took the place of {}", socket_.string());
      bound_ = found;
      return;
    }
    restart(now, "its file was removed");
  }

  // Reads what the client has sent so far; whether it is done (its end, a failure, or
  // the size a hand-over may have).
  static bool read_from(Client& client) {
    char chunk[4096];
    while (client.data.size() < kMaxHandover) {
      const ssize_t n = ::read(client.fd.get(), chunk, std::min(sizeof chunk, kMaxHandover - client.data.size()));
      if (n > 0) {
        client.data.append(chunk, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return !(n < 0 && errno == EAGAIN);
      }
    }
    return true;
  }

  // A start that sent its end is a hand-over, with links or none; one cut off at its
  // deadline counts only for the whole lines it sent, so a silent local client never
  // brings the window forward. The start learns that its hand-over was taken; one that
  // can no longer learn it has given up waiting (this program was stopped meanwhile) and
  // told its user so, and its links are not opened after all.
  void finish(Client& client, bool cut_off) {
    auto urls = whole_lines(client.data);
    bool taken = !cut_off || !urls.empty();
    if (taken && ::send(client.fd.get(), kTaken.data(), kTaken.size(), MSG_NOSIGNAL) < 0 && errno == EPIPE) {
      base::log::warn(kLogTarget,
                      "deep-link hand-over: the later start gave up before it was answered; its {} link(s) "
                      "are not opened",
                      urls.size());
      taken = false;
    }
    client.fd.reset();
    if (taken) on_handover_(std::move(urls));
  }

  const std::filesystem::path socket_;
  UniqueFd listening_;    // none while a failed socket waits to be made anew
  const UniqueFd wake_;   // readable once the listener is to stop
  const UniqueFd watch_;  // the socket folder's removals; none when they cannot be watched
  int watched_ = -1;
  std::optional<FileId> bound_;  // the socket file made for the listening socket
  const std::function<void(std::vector<std::string>)> on_handover_;
  const HandoverListenerOptions options_;
  std::vector<Client> clients_;
  Clock::time_point resume_at_ = Clock::time_point::min();  // no accepting, or listening, before it
  Clock::time_point last_restart_ = Clock::time_point::min();
  bool listen_failing_ = false;
  std::thread thread_;
};

std::expected<bool, std::string> hand_over(const std::filesystem::path& socket, const std::vector<std::string>& urls,
                                           std::chrono::milliseconds limit) {
  auto address = address_of(socket);
  if (!address) {
    if (address.error().no_folder) return false;
    return std::unexpected(address.error().text);
  }
  const auto deadline = Clock::now() + limit;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected("socket: " + last_error_text());
  const std::string unanswered =
      "the program listening at " + socket.string() + " did not answer within " + std::to_string(limit.count()) + " ms";
  // A full backlog refuses a non-blocking connection at once, where a blocking one
  // would wait for as long as the program takes nobody.
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), sizeof address->address) != 0) {
    if (errno == EISCONN) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;  // refused, no such file: nobody listens there
    if (Clock::now() >= deadline) return std::unexpected(unanswered);
    std::this_thread::sleep_for(kConnectRetry);
  }
  std::string lines;
  for (const auto& url : urls) lines += url + "\n";
  // A stopped program's backlog takes the connection and the lines all the same; only
  // its answer tells that it took them.
  if (!send_all(fd.get(), lines, deadline) || ::shutdown(fd.get(), SHUT_WR) != 0) {
    return std::unexpected(
        Clock::now() >= deadline ? unanswered : "hand-over to " + socket.string() + " failed: " + last_error_text());
  }
  const auto answer = answer_of(fd.get(), deadline);
  if (!answer) return std::unexpected(unanswered);
  if (*answer != kTaken) {
    return std::unexpected("the program listening at " + socket.string() + " closed the connection without answering");
  }
  return true;
}

std::expected<std::unique_ptr<HandoverListener>, std::string> HandoverListener::listen(
    const std::filesystem::path& socket, std::function<void(std::vector<std::string>)> on_handover,
    HandoverListenerOptions options) {
  auto listening = listen_at(socket);
  if (!listening) return std::unexpected(listening.error());
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return std::unexpected("eventfd: " + last_error_text());
  auto server =
      std::make_unique<Server>(socket, std::move(*listening), std::move(wake), std::move(on_handover), options);
  server->start();
  return std::unique_ptr<HandoverListener>(new HandoverListener(std::move(server)));
}

HandoverListener::HandoverListener(std::unique_ptr<Server> server) : server_(std::move(server)) {}

HandoverListener::~HandoverListener() { server_->stop(); }

}  // namespace postwren::platform::shell
