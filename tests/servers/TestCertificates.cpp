/*
 * Builds a small certificate chain with OpenSSL: a self-signed authority and a server certificate
 * signed by it, both on fresh P-256 keys. The server certificate can only be made once the
 * authority exists, since it takes its issuer name and signature from there. The results go out as
 * three PEM files whose paths are returned, while the authority's private key stays in memory and
 * is gone after the call. A failed check throws std::runtime_error, which can leave some of the
 * files unwritten.
 */
#include "servers/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace brevants::testing {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key makeKey() {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "key");
  return key;
}

// The extension value is text in OpenSSL's configuration syntax, such as "critical,CA:TRUE", and
// text that does not parse throws.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  X509_add_ext(certificate, extension, -1);
  // X509_add_ext stores a copy, so the original must still be freed here.
  X509_EXTENSION_free(extension);
}

// A null issuer makes a self-signed certificate: it carries its own name as issuer, and issuerKey
// must then be the same key as key.
Certificate makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                            long serial, bool authority, const std::string& serverNames = {}) {
  Certificate certificate(X509_new(), X509_free);
  // X.509 versions count from zero, so 2 means version 3, which extensions require.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  // Valid from an hour ago, which tolerates small clock differences, until 7 days from now.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 86400);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : certificate.get();
  if (authority) {
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), signer, NID_subject_alt_name, serverNames.c_str());
    addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  // X509_sign covers the content as it stands, so it has to come after every field and extension
  // is set.
  check(X509_sign(certificate.get(), issuerKey, EVP_sha256()) > 0, "sign");
  return certificate;
}

void writeFile(const std::filesystem::path& path, const std::function<bool(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "open");
  const bool ok = write(file);
  // Closes before checking the result, so a failed write does not leak the handle.
  std::fclose(file);
  check(ok, "write");
}

}  // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& folder, const std::string& serverNames) {
  std::filesystem::create_directories(folder);
  const Key authorityKey = makeKey();
  const Certificate authority =
      makeCertificate(authorityKey.get(), "Brevants Test CA", nullptr, authorityKey.get(), 1, true);
  const Key serverKey = makeKey();
  const Certificate server = makeCertificate(serverKey.get(), "127.0.0.1", authority.get(),
                                             authorityKey.get(), 2, false, serverNames);

  TestCertificates files{(folder / "ca.pem").string(), (folder / "server.pem").string(),
                         (folder / "server-key.pem").string()};
  writeFile(files.authorityFile, [&](FILE* f) { return PEM_write_X509(f, authority.get()) == 1; });
  writeFile(files.certificateFile, [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1; });
  writeFile(files.privateKeyFile, [&](FILE* f) {
    return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  return files;
}

}  // namespace brevants::testing
