// Owning wrapper for ODBC handles (environment, connection): freed with
// SQLFreeHandle when the wrapper goes out of scope. Declare the connection
// after its environment so that it is freed first.
#pragma once

#include <sql.h>

#include <utility>

namespace orva::database {

class TOdbcHandle {
 public:
  TOdbcHandle() = default;
  TOdbcHandle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
  ~TOdbcHandle() { Reset(); }

  TOdbcHandle(TOdbcHandle&& other) noexcept
      : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}
  TOdbcHandle& operator=(TOdbcHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      type_ = other.type_;
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  TOdbcHandle(const TOdbcHandle&) = delete;
  TOdbcHandle& operator=(const TOdbcHandle&) = delete;

  // Allocates a handle of `type` under `parent` (SQL_NULL_HANDLE for an
  // environment). Returns an empty wrapper when the driver manager refuses.
  static TOdbcHandle Allocate(SQLSMALLINT type, SQLHANDLE parent) {
    SQLHANDLE h = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &h))) return {};
    return TOdbcHandle(type, h);
  }

  SQLHANDLE Get() const { return handle_; }
  SQLSMALLINT Type() const { return type_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  void Reset() {
    if (handle_ != nullptr) SQLFreeHandle(type_, handle_);
    handle_ = nullptr;
  }

  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = nullptr;
};

}  // namespace orva::database
