// What the client's transfers share so that the second request to a mirror
// costs less than the first: one libcurl share object (DNS cache and TLS
// sessions, with the locks libcurl asks for) and one store of trusted
// certificates, read from disk once instead of once per connection.
//
// A context belongs to one client (api/http_client.h) and one trust
// configuration: the client's CA file setting and the identity (device,
// inode, size, change time) of that file and of the system's certificate
// bundle. When any of them changes, the client's next transfer gets a new
// context, so a TLS session made under the old trust is never resumed and an
// edited CA file is read again.
//
// Connections: libcurl keeps a handle's idle connections in that handle and
// does not support sharing them between threads through the share object.
// So the easy handles of finished downloads wait here, reset, for the next
// download, which then reuses their connection to the mirror: each operation
// still has a handle of its own while it runs. Only handles that never had
// cookies switched on are kept, so no operation sees another's cookies.
//
// Threads: everything on a context may be used from any thread.
// A transfer keeps its context alive until its easy handle is gone. Internal
// to the client.
#pragma once

#include <curl/curl.h>
#include <openssl/ossl_typ.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/http_client.h"

namespace orva::api::detail {

// libcurl's own certificate paths, asked of a fresh handle.
TSystemTrust ProbeSystemTrust();
// What changes when one of the certificate files is replaced, edited or
// removed: the identities of the system's bundle and folder and the CA file.
std::string TrustStamp(const TSystemTrust& System, const std::string& CAFile);

class TransferContext {
 public:
  // For the certificate files whose identities make `Stamp`. Throws
  // orva::Error when libcurl cannot make a share object.
  TransferContext(TSystemTrust System, std::string CAFile, std::string Stamp);
  TransferContext(const TransferContext&) = delete;
  TransferContext& operator=(const TransferContext&) = delete;
  ~TransferContext();

  CURLSH* Share() const { return share_; }

  // The trusted certificates (the system's bundle and folder plus the CA file
  // setting), loaded on first use. Empty with `failure` set when a file
  // cannot be read; a later call tries again.
  X509_STORE* TrustStore(std::string& failure);

  // A handle with every option at its default, possibly holding idle
  // connections of an earlier download; nullptr when libcurl has none.
  CURL* TakeHandle();
  // Takes over a handle whose download has ended (and which never had the
  // cookie engine on); keeps a few, cleans up the rest.
  void KeepHandle(CURL* handle);

  const std::string& Stamp() const { return stamp_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void Unlock(CURL*, curl_lock_data data, void* self);

  const TSystemTrust system_;
  const std::string caFile_;
  const std::string stamp_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::mutex storeMutex_;
  X509_STORE* store_ = nullptr;
  std::mutex idleMutex_;
  std::vector<CURL*> idle_;
};

}  // namespace orva::api::detail
