// The alert-shaped entry points of the voice suite and the phone relay. They live beside the
// alert model so that those two stores need not know it.
#include "alerts/AlertVoiceSuite.h"
#include "alerts/Brevant.h"
#include "alerts/PhoneAlertsStore.h"
#include "platform/Clock.h"

namespace brevants {

void AlertVoiceSuite::announce(const Brevant& alert, std::function<bool()> stillActive) {
  const bool isLong = alert.side == Brevant::Side::long_;
  const bool enabled = isEnabled.get();
  queueSideSound(isLong);
  if (!enabled) return;
  const Date dismissAt = alert.dismissAt;
  auto stillWanted = [dismissAt, stillActive = std::move(stillActive)] {
    return dismissAt > now() && (!stillActive || stillActive());
  };
  std::weak_ptr<bool> alive = alive_;
  auto dropped = [this, alive, id = alert.id] {
    if (!alive.lock()) return;
    staleSkipped_.fetch_add(1);
    if (onStaleSkipped) onStaleSkipped(id);
  };
  speech_.enqueue(sentence(isLong, alert.symbol, alert.granularity, int(rawValue(alert.pattern)),
                           speakSymbolLetters.get()),
                  std::move(stillWanted), std::move(dropped));
}

std::string phoneAlertText(const Brevant& alert) {
  return phoneAlertText(alert.side == Brevant::Side::long_, alert.symbol, alert.granularity,
                        alert.patternFamilyLabel(), alert.price, alert.rsi, alert.createdAt);
}

void composePhoneAlert(const Brevant& alert, PhoneAlertsStore& store) {
  store.send(phoneAlertText(alert), false);
}

}  // namespace brevants
