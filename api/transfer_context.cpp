#include "api/transfer_context.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/error.h"

namespace orva::api::detail {

namespace {

// What changes when a certificate file is replaced, edited or removed.
void AppendStamp(std::string& stamp, const std::string& path) {
  stamp += '|';
  if (path.empty()) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    stamp += "missing" + std::to_string(errno);
    return;
  }
  stamp += std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
           std::to_string(st.st_size) + ':' + std::to_string(st.st_ctim.tv_sec) + '.' +
           std::to_string(st.st_ctim.tv_nsec) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec);
}

// Enough for the downloads that run at once; more idle connections only
// hold sockets open.
constexpr size_t kIdleHandles = 16;

}  // namespace

TSystemTrust ProbeSystemTrust() {
  TSystemTrust trust;
  CURL* probe = curl_easy_init();
  if (probe == nullptr) return trust;
  char* value = nullptr;
  if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &value) == CURLE_OK && value != nullptr)
    trust.Bundle = value;
  value = nullptr;
  if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &value) == CURLE_OK && value != nullptr)
    trust.Folder = value;
  curl_easy_cleanup(probe);
  return trust;
}

std::string TrustStamp(const TSystemTrust& System, const std::string& CAFile) {
  std::string stamp;
  AppendStamp(stamp, System.Bundle);
  AppendStamp(stamp, System.Folder);
  AppendStamp(stamp, CAFile);
  return stamp;
}

TransferContext::TransferContext(TSystemTrust System, std::string CAFile, std::string Stamp)
    : system_(std::move(System)),
      caFile_(std::move(CAFile)),
      stamp_(std::move(Stamp)),
      share_(curl_share_init()) {
  if (share_ == nullptr) throw Error("Cannot set up the HTTP client's shared caches");
  // Cookies stay with each operation's own handle: an operation sends back
  // only what its own redirects were given.
  if (curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &TransferContext::Lock) != CURLSHE_OK ||
      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &TransferContext::Unlock) != CURLSHE_OK ||
      curl_share_setopt(share_, CURLSHOPT_USERDATA, static_cast<void*>(this)) != CURLSHE_OK ||
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    curl_share_cleanup(share_);
    throw Error("Cannot set up the HTTP client's shared caches");
  }
}

TransferContext::~TransferContext() {
  // Every other easy handle that used the share is gone: each transfer holds
  // its context until it has given its handle back or cleaned it up.
  for (CURL* handle : idle_) curl_easy_cleanup(handle);
  curl_share_cleanup(share_);
  X509_STORE_free(store_);
}

void TransferContext::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<TransferContext*>(self)->locks_.at(static_cast<size_t>(data)).lock();
}

void TransferContext::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<TransferContext*>(self)->locks_.at(static_cast<size_t>(data)).unlock();
}

CURL* TransferContext::TakeHandle() {
  CURL* handle = nullptr;
  {
    std::lock_guard lock(idleMutex_);
    if (!idle_.empty()) {
      handle = idle_.back();
      idle_.pop_back();
    }
  }
  return handle != nullptr ? handle : curl_easy_init();
}

void TransferContext::KeepHandle(CURL* handle) {
  if (handle == nullptr) return;
  // Options go back to their defaults (no pointer into the ended transfer
  // stays behind); idle connections and TLS sessions stay.
  curl_easy_reset(handle);
  {
    std::lock_guard lock(idleMutex_);
    if (idle_.size() < kIdleHandles) {
      idle_.push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(handle);
}

X509_STORE* TransferContext::TrustStore(std::string& failure) {
  std::lock_guard lock(storeMutex_);
  if (store_ != nullptr) return store_;
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) {
    failure = "Cannot set up the trusted certificates: out of memory";
    return nullptr;
  }
  const TSystemTrust& system = system_;
  // As libcurl does for its own store: a missing system bundle is an error,
  // the folder is searched lazily, the CA file is added to both.
  if (!system.Bundle.empty() && X509_STORE_load_file(store, system.Bundle.c_str()) != 1) {
    failure = "Cannot read the system's trusted certificates \"" + system.Bundle + "\"";
  } else if (!system.Folder.empty() && X509_STORE_load_path(store, system.Folder.c_str()) != 1) {
    failure = "Cannot read the system's trusted certificates \"" + system.Folder + "\"";
  } else if (!caFile_.empty() && X509_STORE_load_file(store, caFile_.c_str()) != 1) {
    failure = "Cannot read the CA file \"" + caFile_ + "\"";
  }
  if (!failure.empty()) {
    ERR_clear_error();  // libcurl reads this thread's queue for its own messages
    X509_STORE_free(store);
    return nullptr;
  }
  // libcurl's own verification flags: prefer trusted issuers, accept a
  // trusted intermediate as the end of a chain.
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  store_ = store;
  return store_;
}

}  // namespace orva::api::detail
