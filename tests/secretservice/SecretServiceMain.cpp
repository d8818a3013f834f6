/*
 * Moves the program into the private session, brings up the keyring and runs the tests there.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "secretservice/PrivateSecretService.h"
#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
  using brevants::testing::PrivateSecretService;
  if (int status = PrivateSecretService::runInsideSessionIfNeeded(argc, argv); status >= 0) return status;

  PrivateSecretService service;
  // start() can fail after its fork, hence the stop(). In a second process stop() does nothing.
  if (!PrivateSecretService::isSecondProcess() && !service.start()) {
    std::fputs("secretservice_tests: the private gnome-keyring did not come up\n", stderr);
    service.stop();
    return 1;
  }
  brevants::testing::testMainQueue().install();
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  service.stop();
  return rc;
}
