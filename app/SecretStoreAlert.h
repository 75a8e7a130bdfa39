// The one alert of a run that tells the user passwords are not remembered: shown the first time the secret
// store turns out unavailable, never again in the same run.
#pragma once

// Starts listening for the store's notification; calling it again changes nothing.
void InstallSecretStoreAlert();
// Whether the alert has been shown in this run.
bool SecretStoreAlertShown();
// Lets the next notification show the alert again (tests).
void ResetSecretStoreAlertForTests();
