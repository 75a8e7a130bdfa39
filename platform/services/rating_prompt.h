// The rating prompt: counts the program's uses from the first one on, in the user defaults
// ("RatingFirstUseDate" in seconds since the epoch, "RatingUseCount"). When both the days and the uses are
// reached it logs "Rating prompt due" once; there is no store to send the user to, so it shows nothing.
#pragma once

#include <functional>
#include <string>

namespace tb
{

class UserDefaults;

class RatingPrompt
{
  public:
    using WallClock = std::function<double()>; // seconds since the epoch

    // Over the standard defaults and the system's clock, unless given others.
    explicit RatingPrompt(UserDefaults* defaults = nullptr, WallClock clock = {});

    static RatingPrompt& shared();

    void configure(int days, int uses, const std::string& storeId);
    // One use of the program (at launch).
    void appLaunched();

    // Both limits reached (never before configure).
    bool isDue() const;
    int useCount() const;
    const std::string& storeId() const { return storeId_; }

  private:
    UserDefaults& defaults() const;

    UserDefaults* defaults_;
    WallClock clock_;
    int days_ = 0;
    int uses_ = 0;
    std::string storeId_;
    bool configured_ = false;
    bool logged_ = false;
};

} // namespace tb
