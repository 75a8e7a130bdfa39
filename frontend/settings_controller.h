// The emulator's settings: the five user-defaults keys and their defaults. The settings screen that edits them
// joins this class; the emulator screen registers the defaults before it starts a game and re-reads the keys
// when "VormSettingsChanged" is posted.
#pragma once

namespace kp
{
inline constexpr const char* kSmoothScalingKey = "VormSmoothScaling";   // bool, NO
inline constexpr const char* kFullScreenKey = "VormFullScreen";         // bool, NO
inline constexpr const char* kSoundKey = "Sound";                       // bool, YES
inline constexpr const char* kAutoFrameskipKey = "VormAutoFrameskip";   // bool, NO
inline constexpr const char* kFrameskipValueKey = "VormFrameskipValue"; // integer, 0
inline constexpr const char* kSettingsChangedNotification = "VormSettingsChanged";
} // namespace kp

class KPSettingsController
{
  public:
    // Stores the default of every key that the user defaults hold no value for.
    static void SetDefaultsIfNotDefined();
};
