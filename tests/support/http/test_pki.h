// A throwaway certificate authority and server certificates made at test
// time, so TLS tests need no files from the source tree and no system trust.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orva::test {

struct TestCertificate {
  std::string CertificatePem;
  std::string PrivateKeyPem;
};

class TestPki {
 public:
  TestPki();  // generates the CA; throws std::runtime_error on failure
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;
  ~TestPki();

  const std::string& CaCertificatePem() const { return caPem_; }
  // A server certificate signed by the CA. Each name is a subject alternative
  // name: an IP address when it parses as one, a DNS name otherwise.
  TestCertificate IssueServerCertificate(const std::vector<std::string>& names) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string caPem_;
};

}  // namespace orva::test
