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

TestCertificates makeTestCertificates(const std::filesystem::path& folder);

}  // namespace brevants::testing
