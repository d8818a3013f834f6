/*
 * Joins the paths afresh on each call, so setAppFolderName affects later calls.
 */
#include "storage/AppFolder.h"

#include <string>

#include "platform/XdgFolders.h"
#include "storage/ProductIdentity.h"

namespace brevants {

namespace fs = std::filesystem;

fs::path appFolder() {
  return dataHome() / appFolderName();
}

// The component must be relative: joining an absolute path discards the application folder.
fs::path appSupportURL(std::string_view component) {
  return appFolder() / fs::path(std::string(component));
}

}  // namespace brevants
