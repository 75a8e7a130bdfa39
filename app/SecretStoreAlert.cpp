/*
 * Turns the secret store's "unavailable" notification into an alert on the main thread. Two flags
 * drive it: one keeps the observer from being added twice, the other keeps the alert from being
 * repeated. The observer takes the texts out of the notification and hands them to the main
 * thread, where the second flag is tested and set.
 */
#include "app/SecretStoreAlert.h"

#include <any>
#include <string>

#include "platform/services/dispatch.h"
#include "platform/services/notification_center.h"
#include "platform/services/secret_store.h"
#include "platform/ui/alert_view.h"

namespace
{
// Its address also identifies the observer in the notification center.
bool Installed = false;
bool Shown = false;

// The fallback serves both a missing key and a value of another type: any_cast on a pointer gives
// null instead of throwing.
std::string Text(const tb::Notification& n, const char* key, const char* fallback)
{
    auto it = n.userInfo.find(key);
    if (it != n.userInfo.end())
        if (const auto* s = std::any_cast<std::string>(&it->second))
            return *s;
    return fallback;
}
} // namespace

void InstallSecretStoreAlert()
{
    if (Installed)
        return;
    Installed = true;
    tb::NotificationCenter::Default().AddObserver(&Installed, tb::kSecretStoreUnavailableNotification,
                                                  [](const tb::Notification& n) {
                                                      std::string title = Text(n, "title", tb::kSecretStoreUnavailableTitle);
                                                      std::string message =
                                                          Text(n, "message", tb::kSecretStoreUnavailableMessage);
                                                      // The texts are captured by value because the block
                                                      // may outlive the notification. Testing Shown inside
                                                      // the block means two notifications queued close
                                                      // together still give one alert.
                                                      tb::DispatchToMain([title, message] {
                                                          if (Shown)
                                                              return;
                                                          Shown = true;
                                                          tb::AlertView::Make(title, message, {}, "OK", {})->Show();
                                                      });
                                                  });
}

bool SecretStoreAlertShown() { return Shown; }

void ResetSecretStoreAlertForTests() { Shown = false; }
