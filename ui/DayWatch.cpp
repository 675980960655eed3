#include "ui/DayWatch.h"

#include "rules/Clock.h"

#include <QGuiApplication>

#include <algorithm>
#include <utility>

TDayWatch::TDayWatch(std::function<bool()> onDayChange, QObject* parent,
                     std::chrono::milliseconds coarseInterval)
    : QObject(parent), onDayChange_(std::move(onDayChange)), day_(ClockToday())
{
    midnight_.setSingleShot(true);
    midnight_.setTimerType(Qt::PreciseTimer);
    connect(&midnight_, &QTimer::timeout, this, &TDayWatch::Check);
    coarse_.setInterval(coarseInterval);
    connect(&coarse_, &QTimer::timeout, this, &TDayWatch::Check);
    coarse_.start();
    // Coming back to the program after a sleep is the moment its list matters.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                Check();
        });
    ArmMidnight();
}

void TDayWatch::Check()
{
    const std::chrono::local_days today = ClockToday();
    if (today != day_ && onDayChange_())
        day_ = today;
    ArmMidnight();
}

void TDayWatch::ArmMidnight()
{
    using namespace std::chrono;
    // The clock counts whole seconds, never ahead of the real time: the timer
    // therefore runs out at midnight or within a second after it. One that
    // runs out early finds the old date and is set again for the rest.
    const TLocalTime now = ClockNow();
    const auto left = duration_cast<milliseconds>(floor<days>(now) + days{1} - now);
    midnight_.start(std::max(left, milliseconds{0}));
}
