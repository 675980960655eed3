#pragma once
// TDayWatch: notices each change of the local date while the reminder runs,
// at midnight, after the machine wakes from sleep, and when the clock is set
// across a day (forward or back). It reads the one clock (rules/Clock.h), so
// tests move the date by setting that clock and calling Check().
//
// Two timers and no busy loop: one set to the next local midnight (read from
// the clock each time it is set), and a coarse periodic check. The midnight
// timer runs on the monotonic clock, which stands still while the machine
// sleeps and does not follow a clock that is set; the coarse check catches
// those cases, and a day of 23 or 25 hours at a change of daylight saving time.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class TDayWatch : public QObject {
    Q_OBJECT
public:
    // onDayChange runs when the clock's date differs from the date the watch
    // last took (the one at construction at first). It returns true when it
    // has done its work for the new date; false leaves the change to the next
    // check, which asks again.
    TDayWatch(std::function<bool()> onDayChange, QObject* parent = nullptr,
              std::chrono::milliseconds coarseInterval = std::chrono::minutes{1});

    // Compares the clock's date with the one last taken, runs onDayChange on a
    // change, and sets the midnight timer again from the clock.
    void Check();

    // The date the watch last took.
    std::chrono::local_days Day() const { return day_; }

private:
    void ArmMidnight();

    std::function<bool()> onDayChange_;
    std::chrono::local_days day_;
    QTimer midnight_;
    QTimer coarse_;
};
