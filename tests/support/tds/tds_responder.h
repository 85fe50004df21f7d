// A SQL Server login responder for tests and the demo: listens on loopback,
// answers PRELOGIN (no encryption) and LOGIN7, accepts the logins of the
// accounts it was given (LOGINACK) and refuses the rest with the errors a real
// server sends (4060 unknown database, 18456 login failed). After a successful
// login every further request is answered with DONE. One thread per
// connection; the destructor (or Stop) closes every connection and joins.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva::test::tds {

struct Account {
  std::string UserName;
  std::string Password;
  std::string Database;
};

// One LOGIN7 the responder received, as decoded.
struct LoginAttempt {
  std::string UserName;
  std::string Password;
  std::string Database;
  bool Accepted = false;
};

class TdsResponder {
 public:
  // Listens on 127.0.0.1:`port`; 0 picks a free port. Throws std::runtime_error
  // when the socket cannot be set up.
  explicit TdsResponder(std::vector<Account> accounts, std::uint16_t port = 0);
  ~TdsResponder();

  TdsResponder(const TdsResponder&) = delete;
  TdsResponder& operator=(const TdsResponder&) = delete;

  std::uint16_t Port() const { return port_; }

  // LOGIN7 messages received so far, well-formed or not.
  int LoginCount() const { return loginCount_.load(); }
  std::vector<LoginAttempt> Attempts() const;

  // Idempotent.
  void Stop();

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  void AcceptLoop();
  void Serve(Connection& connection, std::uint16_t spid);
  bool Authenticate(const std::string& user, const std::string& password,
                    const std::string& database, bool& knownDatabase) const;
  void ReapFinished();

  const std::vector<Account> accounts_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> loginCount_{0};
  std::thread acceptThread_;

  mutable std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::vector<LoginAttempt> attempts_;
};

}  // namespace orva::test::tds
