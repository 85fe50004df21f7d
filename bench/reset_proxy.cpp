// A TCP proxy on a free loopback port that cuts every connection with a reset
// once it has passed a given number of bytes from the server to the client:
// a proxy or a link that drops long transfers, in front of a real server.
// With a limit of 0 it only forwards, so the same path can be measured
// without faults.
//
//   orva-bench-reset-proxy UPSTREAM_PORT RESET_AFTER_BYTES
// Prints the port it listens on, then serves until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Owns one descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void ResetOnClose(int fd) {
  const linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

void Relay(Fd client, uint16_t upstreamPort, uint64_t resetAfter) {
  Fd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(upstreamPort);
  if (server.get() < 0 ||
      ::connect(server.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ResetOnClose(client.get());
    return;
  }
  std::vector<char> buffer(1 << 18);
  uint64_t passed = 0;  // server to client
  pollfd fds[2] = {{client.get(), POLLIN, 0}, {server.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) return;
    if (fds[0].revents != 0) {
      const ssize_t n = ::recv(client.get(), buffer.data(), buffer.size(), 0);
      if (n <= 0 || !SendAll(server.get(), buffer.data(), static_cast<size_t>(n))) return;
    }
    if (fds[1].revents != 0) {
      size_t want = buffer.size();
      if (resetAfter > 0) want = static_cast<size_t>(std::min<uint64_t>(want, resetAfter - passed));
      const ssize_t n = ::recv(server.get(), buffer.data(), want, 0);
      if (n <= 0 || !SendAll(client.get(), buffer.data(), static_cast<size_t>(n))) return;
      passed += static_cast<uint64_t>(n);
      if (resetAfter > 0 && passed >= resetAfter) {
        ResetOnClose(client.get());
        return;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orva-bench-reset-proxy UPSTREAM_PORT RESET_AFTER_BYTES\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const auto upstream = static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 10));
  const uint64_t resetAfter = std::strtoull(argv[2], nullptr, 10);

  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 64) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("orva-bench-reset-proxy");
    return 1;
  }
  std::printf("%u\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  for (;;) {
    Fd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (client.get() < 0) continue;
    std::thread(Relay, std::move(client), upstream, resetAfter).detach();
  }
}
