#include "frontend/settings_controller.h"

#include "platform/services/user_defaults.h"

void KPSettingsController::SetDefaultsIfNotDefined()
{
    tb::UserDefaults& defaults = tb::UserDefaults::Standard();
    auto missing = [&](const char* key) { return defaults.ObjectForKey(key).is_null(); };
    if (missing(kp::kSmoothScalingKey))
        defaults.SetBool(kp::kSmoothScalingKey, false);
    if (missing(kp::kFullScreenKey))
        defaults.SetBool(kp::kFullScreenKey, false);
    if (missing(kp::kSoundKey))
        defaults.SetBool(kp::kSoundKey, true);
    if (missing(kp::kAutoFrameskipKey))
        defaults.SetBool(kp::kAutoFrameskipKey, false);
    if (missing(kp::kFrameskipValueKey))
        defaults.SetInteger(kp::kFrameskipValueKey, 0);
}
