#pragma once

#include <filesystem>
#include <string>

namespace brevants::testing {

// A certificate authority made for one test run and a server certificate it signed for
// 127.0.0.1 and localhost, written as PEM files into `folder`.
struct TestCertificates {
  std::string authorityFile;    // the CA certificate the client is told to trust
  std::string certificateFile;  // the server's certificate
  std::string privateKeyFile;   // the server's key
};

// `serverNames` replaces the names the server certificate is made for (OpenSSL's
// subjectAltName form), to show a certificate for another host being refused.
TestCertificates makeTestCertificates(const std::filesystem::path& folder,
                                      const std::string& serverNames = "IP:127.0.0.1,DNS:localhost");

}  // namespace brevants::testing
