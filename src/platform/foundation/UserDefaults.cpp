#include "platform/foundation/UserDefaults.h"

namespace foundation {

void UserDefaults::resetStandardUserDefaults() {}

} // namespace foundation
