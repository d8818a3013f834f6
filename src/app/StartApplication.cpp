#include "app/StartApplication.h"

namespace brevants {

void setApplicationNames() {}

void startApplication() {}

}  // namespace brevants
