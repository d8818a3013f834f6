#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brevants {

// The name of the running build as its packaging gives it: the display name, or when that is
// empty, the file name of the bundle without its extension.
std::string bundleAppName();

// What bundleAppName reads. The application's comes from the build (the product name and the
// executable's path); tests install their own.
struct BundleInfo {
  std::string displayName;
  std::filesystem::path bundlePath;
};
void installBundleInfo(std::optional<BundleInfo> info);  // nullopt restores the build's

// The product and application-folder names: `bundleAppName()` until the application shell sets
// "Brevants" at start-up. Thread-safe.
std::string productName();
void setProductName(std::string name);
std::string appFolderName();
void setAppFolderName(std::string name);

// The sibling editions that share this code base; both false in this product.
bool isLiveBotEdition();
bool isBacktestEdition();

}  // namespace brevants
