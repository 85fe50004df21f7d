/*
 * Serves SQL Server logins on a loopback socket with one accept thread and one thread per
 * connection. The constructor binds and starts AcceptLoop, which polls the listening socket
 * together with the read end of a wake pipe; each accepted socket becomes a Connection owned by
 * connections_ and served by Serve on its own thread. Serve loops over whole messages, answers
 * PRELOGIN and LOGIN7, then DONE for anything after a successful login, and sets finished when it
 * returns. Finished connections are joined and closed by ReapFinished on the next accept, or by
 * Stop, which wakes the accept thread through the pipe and tears down every remaining connection.
 * mutex_ guards connections_ and attempts_.
 */
#include "tests/support/tds/tds_responder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "core/ascii.h"
#include "tests/support/tds/tds_messages.h"

namespace orva::test::tds {
namespace {

// Largest message accepted from a client; anything longer ends the connection.
constexpr std::size_t kMaxMessage = 1 << 20;

struct Message {
  std::uint8_t type = 0;
  Bytes payload;
};

// recv returning 0 means the peer closed, which ends the read just like an error; EINTR is
// retried.
bool ReadExact(int fd, std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::recv(fd, out, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// MSG_NOSIGNAL makes a closed peer give an error return instead of SIGPIPE.
bool WriteAll(int fd, const Bytes& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads packets until one carries the end-of-message bit.
std::optional<Message> ReadMessage(int fd) {
  Message m;
  for (;;) {
    std::uint8_t header[8];
    if (!ReadExact(fd, header, sizeof header)) return std::nullopt;
    // The header length is big-endian and includes the 8 header bytes, so values below 8 are
    // rejected.
    const std::size_t length = (std::size_t{header[2]} << 8) | header[3];
    // The cap counts header bytes too, and is checked before resize so a hostile length never
    // allocates past it.
    if (length < 8 || m.payload.size() + length > kMaxMessage) return std::nullopt;
    // The message type is taken from the last packet read.
    m.type = header[0];
    const std::size_t start = m.payload.size();
    m.payload.resize(start + length - 8);
    if (!ReadExact(fd, m.payload.data() + start, length - 8)) return std::nullopt;
    if (header[1] & 0x01) return m;
  }
}

}  // namespace

TdsResponder::TdsResponder(std::vector<Account> accounts, std::uint16_t port)
    : accounts_(std::move(accounts)) {
  // errno is captured before close, since close may change it; descriptors still at -1 are
  // skipped.
  auto fail = [this](const char* what) {
    const std::string reason = std::strerror(errno);
    if (listenFd_ >= 0) ::close(listenFd_);
    for (int fd : wakeFds_)
      if (fd >= 0) ::close(fd);
    throw std::runtime_error(std::string("login responder: ") + what + ": " + reason);
  };
  if (::pipe2(wakeFds_, O_CLOEXEC) != 0) fail("pipe");
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) fail("socket");
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind");
  if (::listen(listenFd_, 16) != 0) fail("listen");
  socklen_t len = sizeof addr;
  // With port 0 the kernel picks the port, and getsockname reports which one so Port() can return
  // it.
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) fail("getsockname");
  port_ = ntohs(addr.sin_port);
  // The thread starts last, so every member AcceptLoop reads is set before it runs.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TdsResponder::~TdsResponder() { Stop(); }

void TdsResponder::Stop() {
  // exchange returns the previous value, so only the first call, explicit or from the destructor,
  // does the teardown.
  if (stopping_.exchange(true)) return;
  const char wake = 1;
  // One byte in the pipe makes poll in AcceptLoop return on fds[1], ending the loop.
  [[maybe_unused]] const auto n = ::write(wakeFds_[1], &wake, 1);
  // Once the accept thread is joined no connection can be added, so the swap below takes all of
  // them.
  if (acceptThread_.joinable()) acceptThread_.join();

  std::list<std::unique_ptr<Connection>> all;
  {
    std::lock_guard lock(mutex_);
    // Joining happens outside the lock because Serve locks mutex_ to record attempts; joining
    // under it could deadlock.
    all.swap(connections_);
  }
  // A connection's socket is closed only after its thread has ended, so a
  // shut-down descriptor can never have been reused by then.
  for (auto& c : all) ::shutdown(c->fd, SHUT_RDWR);
  for (auto& c : all) {
    c->thread.join();
    ::close(c->fd);
  }
  ::close(listenFd_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
}

std::vector<LoginAttempt> TdsResponder::Attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

// Runs only on the accept thread, before each new connection, so finished threads do not pile up.
void TdsResponder::ReapFinished() {
  std::list<std::unique_ptr<Connection>> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      // next is taken before splice moves the node to done; the list node moves intact, so the
      // Connection stays at its address.
      auto next = std::next(it);
      if ((*it)->finished.load()) done.splice(done.end(), connections_, it);
      it = next;
    }
  }
  for (auto& c : done) {
    c->thread.join();
    ::close(c->fd);
  }
}

void TdsResponder::AcceptLoop() {
  // SPIDs count up from 51, one per accepted connection, and wrap after 65535.
  std::uint16_t nextSpid = 51;
  while (!stopping_.load()) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake pipe, including POLLHUP, stops the loop.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ReapFinished();
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    // The reference stays valid after the move, because the unique_ptr owns the Connection on the
    // heap and list nodes do not relocate.
    Connection& ref = *connection;
    const std::uint16_t spid = nextSpid++;
    // The lock covers both the list insert and the thread assignment, so Stop cannot swap the list
    // out before thread is set.
    std::lock_guard lock(mutex_);
    connections_.push_back(std::move(connection));
    ref.thread = std::thread([this, &ref, spid] { Serve(ref, spid); });
  }
}

// User and database compare without case, password exactly; an empty database matches any account
// with the right credentials.
bool TdsResponder::Authenticate(const std::string& user, const std::string& password,
                                const std::string& database, bool& knownDatabase) const {
  bool credentialsMatch = false;
  for (const auto& a : accounts_) {
    if (!ascii::EqualsIgnoreCase(a.UserName, user) || a.Password != password) continue;
    credentialsMatch = true;
    if (database.empty() || ascii::EqualsIgnoreCase(a.Database, database)) {
      knownDatabase = true;
      return true;
    }
  }
  // knownDatabase is false only when some account had the right user and password but none the
  // database. With account sa:pw:orva, sa/pw/other gives false and false (4060, then 18456);
  // sa/wrong/orva gives false and true (18456 only).
  knownDatabase = !credentialsMatch;
  return false;
}

void TdsResponder::Serve(Connection& connection, std::uint16_t spid) {
  const int fd = connection.fd;
  // These defaults hold until a LOGIN7 is parsed; a malformed one leaves wide as true.
  std::uint32_t packetSize = 4096;
  bool wide = true;
  bool loggedIn = false;
  while (auto message = ReadMessage(fd)) {
    Bytes reply;
    if (!loggedIn && message->type == kPrelogin) {
      reply = PreloginReply();
    } else if (!loggedIn && message->type == kLogin7) {
      // Counted before parsing, so malformed LOGIN7 messages are included.
      loginCount_.fetch_add(1);
      const auto login = ParseLogin7(message->payload);
      LoginAttempt attempt;
      bool knownDatabase = true;
      // A malformed LOGIN7 still records an attempt with empty fields and Accepted false, and
      // knownDatabase stays true, so the client gets only the 18456 error.
      if (login) {
        attempt = {login->UserName, login->Password, login->Database, false};
        wide = IsTds72OrLater(login->TdsVersion);
        attempt.Accepted =
            Authenticate(login->UserName, login->Password, login->Database, knownDatabase);
      }
      {
        std::lock_guard lock(mutex_);
        attempts_.push_back(attempt);
      }
      if (attempt.Accepted) {
        // A requested size outside 512..32767 is ignored and 4096 kept; the success reply below is
        // already cut with the accepted size.
        if (login->PacketSize >= 512 && login->PacketSize <= 32767) packetSize = login->PacketSize;
        const std::string database = login->Database.empty() ? "master" : login->Database;
        reply = LoginSuccessTokens(*login, database, packetSize);
        loggedIn = true;
      } else {
        // A real server reports an unopenable database before the login failure.
        if (!knownDatabase) {
          reply = ErrorToken(4060, 1, 11,
                             "Cannot open database \"" + attempt.Database +
                                 "\" requested by the login. The login failed.",
                             wide);
        }
        const auto failed =
            ErrorToken(18456, 1, 14, "Login failed for user '" + attempt.UserName + "'.", wide);
        reply.insert(reply.end(), failed.begin(), failed.end());
        const auto done = DoneToken(kDoneError, wide);
        reply.insert(reply.end(), done.begin(), done.end());
        // A refused login ends the connection after this one reply; its write result is not needed
        // since the loop ends either way.
        WriteAll(fd, Packetize(kTabularResult, reply, spid, packetSize));
        break;
      }
    } else if (loggedIn) {
      // After login, each message, whatever its type, gets one DONE; an attention gets DONE with
      // the attention bit.
      reply = DoneToken(message->type == kAttention ? kDoneAttention : kDoneFinal, wide);
    } else {
      break;  // anything else before a login is a protocol error
    }
    if (!WriteAll(fd, Packetize(kTabularResult, reply, spid, packetSize))) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  // The socket is only shut down here; ReapFinished or Stop closes it after joining this thread.
  connection.finished.store(true);
}

}  // namespace orva::test::tds
