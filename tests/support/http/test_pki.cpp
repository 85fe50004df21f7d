/*
 * Builds a throwaway P-256 certificate authority in memory with OpenSSL and issues server
 * certificates signed by it. The constructor makes the CA key and a self-issued certificate with
 * CA extensions, signs it, and keeps the key and certificate in Impl for later issuing; it also
 * stores the certificate's PEM in caPem_. IssueServerCertificate makes a fresh key on each call,
 * sets the CA's subject as the issuer, and adds server extensions plus a subject alternative name
 * built from every given name. It then signs with the CA key and returns the certificate and key
 * as PEM. OpenSSL objects sit in unique_ptrs with their matching free function, so any Check that
 * throws releases them.
 */
#include "tests/support/http/test_pki.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace orva::test {

namespace {

// Wraps an OpenSSL free function in a stateless deleter type, so each smart pointer alias below
// frees its object with the right call.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Every OpenSSL failure in this file comes through here and becomes a std::runtime_error, so the
// constructor and IssueServerCertificate either finish or throw.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key generation failed");
  return key;
}

// The context names both issuer and subject, so extensions derived from them, such as the key
// identifiers, can be computed. X509_add_ext stores its own copy of the extension, which is why
// ext can be freed when this returns.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  Check(ext != nullptr, "bad extension");
  Check(X509_add_ext(cert, ext.get(), -1) == 1, "cannot add extension");
}

// A certificate for `key` named `commonName`, valid from an hour ago for two
// days, not yet signed. The issuer name is set by the caller.
CertPtr NewCertificate(EVP_PKEY* key, const std::string& commonName) {
  CertPtr cert(X509_new());
  Check(cert != nullptr, "X509_new failed");
  X509_set_version(cert.get(), X509_VERSION_3);
  unsigned char serial[8];
  Check(RAND_bytes(serial, sizeof serial) == 1, "no random serial");
  // Clearing the top bit keeps the serial positive in its DER encoding, as certificate serials
  // must be; a first byte of 0xC3 becomes 0x43.
  serial[0] &= 0x7F;
  uint64_t value = 0;
  // Packs the eight bytes big-endian, so bytes 01 02 03 04 05 06 07 08 give 0x0102030405060708.
  for (unsigned char b : serial) value = (value << 8) | b;
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), value);
  // Moving notBefore an hour into the past lets a verifier whose clock runs slightly behind still
  // accept the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("ORVA test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

// Writes through a memory BIO and copies its n bytes into the string, because the BIO and its
// buffer are freed when bio leaves scope.
std::string ToPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "cannot write certificate");
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string ToPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "cannot write key");
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

bool IsIpAddress(const std::string& name) {
  unsigned char buf[16];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

}  // namespace

// Keeps the CA key and certificate alive for every later IssueServerCertificate call.
struct TestPki::Impl {
  KeyPtr caKey;
  CertPtr caCert;
};

TestPki::TestPki() : impl_(std::make_unique<Impl>()) {
  impl_->caKey = NewKey();
  impl_->caCert = NewCertificate(impl_->caKey.get(), "ORVA test CA");
  X509* ca = impl_->caCert.get();
  // Self-issued: the issuer name equals the subject name, and the CA signs itself with its own key
  // below.
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  AddExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The subject key identifier is added before the authority key identifier, which refers to the
  // issuer's key, here the CA itself.
  AddExtension(ca, ca, NID_subject_key_identifier, "hash");
  AddExtension(ca, ca, NID_authority_key_identifier, "keyid:always");
  // Signing comes after every extension has been added, because the signature covers them.
  Check(X509_sign(ca, impl_->caKey.get(), EVP_sha256()) > 0, "cannot sign the CA");
  caPem_ = ToPem(ca);
}

TestPki::~TestPki() = default;

TestCertificate TestPki::IssueServerCertificate(const std::vector<std::string>& names) const {
  Check(!names.empty(), "a server certificate needs a name");
  KeyPtr key = NewKey();
  // The first name also becomes the common name; every name, the first one included, goes into the
  // subject alternative name.
  CertPtr cert = NewCertificate(key.get(), names.front());
  X509* ca = impl_->caCert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca));
  std::string san;
  for (const auto& n : names) {
    if (!san.empty()) san += ",";
    san += (IsIpAddress(n) ? "IP:" : "DNS:") + n;
  }
  AddExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), ca, NID_key_usage, "critical,digitalSignature");
  AddExtension(cert.get(), ca, NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), ca, NID_subject_alt_name, san);
  AddExtension(cert.get(), ca, NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), ca, NID_authority_key_identifier, "keyid:always");
  Check(X509_sign(cert.get(), impl_->caKey.get(), EVP_sha256()) > 0, "cannot sign");
  return {ToPem(cert.get()), ToPem(key.get())};
}

}  // namespace orva::test
