/*
 * Checks which service URLs are accepted: the unencrypted http and ws rows pass only towards
 * loopback, while https passes to another host.
 */
#include <gtest/gtest.h>

#include "platform/Hosts.h"

namespace brevants {
namespace {

TEST(Hosts, PlainAddressesOnlyTowardsLoopback) {
  // 127.0.0 lacks a fourth number and 127.0.0.1. ends in a dot, so both are refused.
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8080/x", true}, {"ws://127.1.2.3/", true},      {"http://localhost/", true},
      {"http://[::1]:80/", true},        {"https://example.com/", true}, {"http://example.com/", false},
      {"http://127.0.0/", false},        {"http://127.0.0.1./", false},  {"http://10.0.0.1/", false},
      {"ftp://127.0.0.1/", false},
  };
  for (auto [url, allowed] : cases) EXPECT_EQ(hosts::isAllowedServiceURL(url), allowed) << url;
}

}  // namespace
}  // namespace brevants
