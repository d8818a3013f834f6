#pragma once

#include <string>
#include <vector>

#include "platform/Published.h"

namespace brevants {

inline constexpr long long disclosureVersion = 1;

// Whether the user accepted the risk disclosure on this computer. The acceptance record stays in
// the local preferences only; it is never synced.
class BrevantsDisclaimerStore {
 public:
  static BrevantsDisclaimerStore& shared();
  BrevantsDisclaimerStore();  // reads the stored acceptance

  Published<bool> hasAccepted{false};
  void accept();
};

struct BrevantsDisclaimerCopy {
  struct Section {
    std::string title;
    std::string body;
  };
  static const std::vector<Section>& sections();
};

}  // namespace brevants
