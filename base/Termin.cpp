/*
 * Reads and writes the fields of an appointment record in place, at the fixed offsets of the enum
 * below. Numbers wider than a byte pass through GetLE and PutLE, short texts through ViewShort and
 * PutShort, and single-byte fields are indexed directly. Setters cut a text that is too long but
 * do not check the meaning of a value.
 */
#include "base/Termin.h"

#include <algorithm>

namespace {

// These offsets are the file format, so moving one misreads existing files. kRegular here is the
// place 98, whereas base/Values.h uses the same name for the flag's value 1; with both included,
// the plain name would be ambiguous.
enum Offset : std::size_t {
    kEntryNo = 0,
    kDateKey = 4,
    kReserved = 15,
    kText = 17,
    kRegular = 98,
    kInterval = 99,
    kEnteredDate = 101,
    kWeekday = 112,
    kMeldezeit = 114,
    kDone = 116,
    kDueState = 117,
    kDeleted = 119,
};

// Runs from the last byte down, so the first byte ends up lowest: 2C 01 gives (1 << 8) | 0x2C =
// 300. len may be at most 4, or high bytes are shifted out.
std::uint32_t GetLE(const TTerminBytes& b, std::size_t off, std::size_t len)
{
    std::uint32_t v = 0;
    for (std::size_t i = len; i-- > 0;)
        v = (v << 8) | b[off + i];
    return v;
}

void PutLE(TTerminBytes& b, std::size_t off, std::size_t len, std::uint32_t v)
{
    for (std::size_t i = 0; i < len; ++i, v >>= 8)
        b[off + i] = static_cast<std::uint8_t>(v & 0xFF);
}

// The length byte comes from the file and is limited to cap: 200 in the date key still gives 10
// characters.
std::string_view ViewShort(const TTerminBytes& b, std::size_t off, std::size_t cap)
{
    const std::size_t len = std::min<std::size_t>(b[off], cap);
    return std::string_view(reinterpret_cast<const char*>(b.data() + off + 1), len);
}

std::string GetShort(const TTerminBytes& b, std::size_t off, std::size_t cap)
{
    return std::string(ViewShort(b, off, cap));
}

// The rest of the field is zeroed, so nothing of a longer earlier text stays in the record and
// equal texts compare equal in operator==, which looks at all bytes. "abc" in a date field writes
// the length 3, three characters and seven zeros.
void PutShort(TTerminBytes& b, std::size_t off, std::size_t cap, std::string_view s)
{
    const std::size_t len = std::min(s.size(), cap);
    b[off] = static_cast<std::uint8_t>(len);
    std::copy_n(s.begin(), len, b.begin() + static_cast<std::ptrdiff_t>(off + 1));
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(off + 1 + len),
              b.begin() + static_cast<std::ptrdiff_t>(off + 1 + cap), 0);
}

}  // namespace

std::int32_t TTermin::EntryNo() const { return static_cast<std::int32_t>(GetLE(bytes_, kEntryNo, 4)); }
void TTermin::SetEntryNo(std::int32_t v) { PutLE(bytes_, kEntryNo, 4, static_cast<std::uint32_t>(v)); }

std::string TTermin::DateKey() const { return GetShort(bytes_, kDateKey, kDateCapacity); }
void TTermin::SetDateKey(std::string_view v) { PutShort(bytes_, kDateKey, kDateCapacity, v); }

std::string_view TTermin::DateKeyView() const { return ViewShort(bytes_, kDateKey, kDateCapacity); }
std::string_view TTermin::TextView() const { return ViewShort(bytes_, kText, kTextCapacity); }
std::string_view TTermin::EnteredDateView() const { return ViewShort(bytes_, kEnteredDate, kDateCapacity); }

std::string TTermin::Text() const { return GetShort(bytes_, kText, kTextCapacity); }
void TTermin::SetText(std::string_view v) { PutShort(bytes_, kText, kTextCapacity, v); }

std::uint8_t TTermin::Regular() const { return bytes_[kRegular]; }
void TTermin::SetRegular(std::uint8_t v) { bytes_[kRegular] = v; }

std::uint16_t TTermin::Interval() const { return static_cast<std::uint16_t>(GetLE(bytes_, kInterval, 2)); }
void TTermin::SetInterval(std::uint16_t v) { PutLE(bytes_, kInterval, 2, v); }

std::string TTermin::EnteredDate() const { return GetShort(bytes_, kEnteredDate, kDateCapacity); }
void TTermin::SetEnteredDate(std::string_view v) { PutShort(bytes_, kEnteredDate, kDateCapacity, v); }

std::uint16_t TTermin::Weekday() const { return static_cast<std::uint16_t>(GetLE(bytes_, kWeekday, 2)); }
void TTermin::SetWeekday(std::uint16_t v) { PutLE(bytes_, kWeekday, 2, v); }

// The cast to int16 brings the sign back: -1 is stored as FF FF, read as 65535 and returned as -1.
std::int16_t TTermin::Meldezeit() const { return static_cast<std::int16_t>(GetLE(bytes_, kMeldezeit, 2)); }
void TTermin::SetMeldezeit(std::int16_t v) { PutLE(bytes_, kMeldezeit, 2, static_cast<std::uint16_t>(v)); }

std::uint8_t TTermin::Done() const { return bytes_[kDone]; }
void TTermin::SetDone(std::uint8_t v) { bytes_[kDone] = v; }

std::uint16_t TTermin::DueState() const { return static_cast<std::uint16_t>(GetLE(bytes_, kDueState, 2)); }
void TTermin::SetDueState(std::uint16_t v) { PutLE(bytes_, kDueState, 2, v); }

std::uint8_t TTermin::Deleted() const { return bytes_[kDeleted]; }
void TTermin::SetDeleted(std::uint8_t v) { bytes_[kDeleted] = v; }

// The reserved bytes have no accessor: a new record has them zero from the constructor, and the
// setters leave a loaded record's as they were.
static_assert(kReserved + 2 == kText);
