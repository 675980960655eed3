#pragma once
// Due rules besides the record operations TTermin::UpdateFaellig,
// GetFaellDat and IsFaellig (declared in store/Termin.h, built in
// rules/Faellig.cpp).

#include <chrono>
#include <cstdint>
#include <string_view>

// The due state the edit window gives a record when it saves it: 0 (closed)
// or 1 (pending), never 2; UpdateFaellig, called next, makes it due when its
// time has come. sEnteredDate is "dd.mm.yyyy"; throws EConvertError when it
// is no calendar date. Reads the clock.
std::uint16_t InitialFaelligStatus(bool bRegular, std::string_view sEnteredDate, std::int16_t iMeldezeit,
                                   bool bDone);

// Number of days (28 to 31) of the calendar month in which the date lies.
int DaysInMonth(std::chrono::local_days date);
