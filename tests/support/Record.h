#pragma once
// The one record builder of the tests: TRec(no, entered) is an active
// one-off appointment, and each setter gives a copy with one field changed.
// A TRec turns into the TTermin wherever one is expected.
//
//   TTermin t = TRec(7, "08.04.1996").Text("Arzt").Regular(1).Weekday(6).State(1);
//   Open({TRec(1, "01.01.1996"), TRec(2, "02.02.1996").AsDeleted()});

#include "base/Cp1252.h"
#include "base/Termin.h"

#include <cstdint>
#include <string>

// The date key of an entered date dd.mm.yyyy, yyyy.mm.dd as a save leaves
// it; empty for a text of any other length.
inline std::string DateKeyOf(const std::string& entered)
{
    if (entered.size() != 10)
        return {};
    return entered.substr(6, 4) + "." + entered.substr(3, 2) + "." + entered.substr(0, 2);
}

class TRec {
public:
    // Entry number no on the entered date, its date key DateKeyOf(entered),
    // text "Termin <no>", due state 2 (due, not done: the due rules leave it
    // alone whatever the clock says), every other field 0.
    TRec(std::int32_t no, const std::string& entered)
    {
        t_.SetEntryNo(no);
        t_.SetEnteredDate(entered);
        t_.SetDateKey(DateKeyOf(entered));
        t_.SetText("Termin " + std::to_string(no));
        t_.SetDueState(2);
    }

    // text is UTF-8; the record holds it in Windows-1252.
    TRec Text(const std::string& text) const
    {
        return With([&](TTermin& t) { t.SetText(Utf8ToCp1252(text)); });
    }
    TRec Key(const std::string& key) const
    {
        return With([&](TTermin& t) { t.SetDateKey(key); });
    }
    TRec Regular(std::uint8_t v) const
    {
        return With([&](TTermin& t) { t.SetRegular(v); });
    }
    TRec Interval(std::uint16_t v) const
    {
        return With([&](TTermin& t) { t.SetInterval(v); });
    }
    // 0 = Montag .. 6 = Sonntag
    TRec Weekday(std::uint16_t v) const
    {
        return With([&](TTermin& t) { t.SetWeekday(v); });
    }
    TRec Meld(std::int16_t v) const
    {
        return With([&](TTermin& t) { t.SetMeldezeit(v); });
    }
    TRec Done(std::uint8_t v) const
    {
        return With([&](TTermin& t) { t.SetDone(v); });
    }
    TRec State(std::uint16_t v) const
    {
        return With([&](TTermin& t) { t.SetDueState(v); });
    }
    TRec AsDeleted() const
    {
        return With([](TTermin& t) { t.SetDeleted(1); });
    }

    const TTermin& Make() const { return t_; }
    operator TTermin() const { return t_; }

private:
    template <class F> TRec With(F f) const
    {
        TRec r = *this;
        f(r.t_);
        return r;
    }

    TTermin t_;
};
