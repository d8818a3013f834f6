/*
 * Finds the owner's subscription holder among its direct children, creating it on first use.
 */
#include "ui/Bind.h"

namespace brevants::ui {

SubscriptionHolder* subscriptionsOf(QObject* owner) {
  if (auto* existing = owner->findChild<SubscriptionHolder*>(QString(), Qt::FindDirectChildrenOnly))
    return existing;
  return new SubscriptionHolder(owner);
}

}  // namespace brevants::ui
