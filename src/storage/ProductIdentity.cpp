#include "storage/ProductIdentity.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "AppIdentity.h"
#include "platform/AsciiCase.h"

namespace brevants {

namespace {

struct IdentityState {
  std::mutex mutex;
  std::optional<BundleInfo> installed;
  std::optional<std::string> productName;
  std::optional<std::string> appFolderName;
};

IdentityState& state() {
  static auto* s = new IdentityState;
  return *s;
}

BundleInfo buildBundleInfo() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return BundleInfo{identity::kProductName, ec ? std::filesystem::path() : exe};
}

// The program's own path does not change while it runs, and the edition tests behind the trading
// rules ask for it on every candle: it is read once.
const BundleInfo& runningBundleInfo() {
  static const auto& info = *new const BundleInfo(buildBundleInfo());  // never destroyed, like the stores
  return info;
}

std::array<std::string, 3> editionCandidates() {
  return {asciiLowercased(productName()), asciiLowercased(appFolderName()), asciiLowercased(bundleAppName())};
}

}  // namespace

std::string bundleAppName() {
  BundleInfo info;
  {
    std::lock_guard lock(state().mutex);
    info = state().installed ? *state().installed : runningBundleInfo();
  }
  if (!info.displayName.empty()) return info.displayName;
  return info.bundlePath.stem().string();
}

void installBundleInfo(std::optional<BundleInfo> info) {
  std::lock_guard lock(state().mutex);
  state().installed = std::move(info);
}

namespace {

// A name that starts as the bundle's and keeps whatever the shell sets.
std::string nameOrBundle(std::optional<std::string> IdentityState::*field) {
  {
    std::lock_guard lock(state().mutex);
    if (state().*field) return *(state().*field);
  }
  auto name = bundleAppName();
  std::lock_guard lock(state().mutex);
  if (!(state().*field)) state().*field = name;
  return *(state().*field);
}

}  // namespace

std::string productName() {
  return nameOrBundle(&IdentityState::productName);
}

void setProductName(std::string name) {
  std::lock_guard lock(state().mutex);
  state().productName = std::move(name);
}

std::string appFolderName() {
  return nameOrBundle(&IdentityState::appFolderName);
}

void setAppFolderName(std::string name) {
  std::lock_guard lock(state().mutex);
  state().appFolderName = std::move(name);
}

bool isLiveBotEdition() {
  return std::ranges::any_of(editionCandidates(), [](const std::string& c) { return c == "korvane"; });
}

bool isBacktestEdition() {
  return std::ranges::any_of(editionCandidates(),
                             [](const std::string& c) { return c.starts_with("ostrel"); });
}

}  // namespace brevants
