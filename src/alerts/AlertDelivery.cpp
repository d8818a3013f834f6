// The alert-shaped entry points of the voice suite and the phone relay. They live beside the
// alert model so that those two stores need not know it.
#include "alerts/AlertVoiceSuite.h"
#include "alerts/Brevant.h"
#include "alerts/PhoneAlertsStore.h"

namespace brevants {

void AlertVoiceSuite::announce(const Brevant& alert) {
  announce(alert.side == Brevant::Side::long_, alert.symbol, alert.granularity, int(rawValue(alert.pattern)));
}

std::string phoneAlertText(const Brevant& alert) {
  return phoneAlertText(alert.side == Brevant::Side::long_, alert.symbol, alert.granularity,
                        alert.patternFamilyLabel(), alert.price, alert.rsi, alert.createdAt);
}

void composePhoneAlert(const Brevant& alert, PhoneAlertsStore& store) {
  store.send(phoneAlertText(alert), false);
}

}  // namespace brevants
