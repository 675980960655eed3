#pragma once
// TTermin: one appointment record of ZELMORA.DAT, exactly as it lies in the file.
//
// The record is 120 bytes, packed, little-endian; the two 16-bit fields at 99
// and 117 sit on odd offsets. Every field is read and written byte by byte, so
// nothing depends on the host's byte order or on struct packing.
//
//   off len  field
//     0   4  entry number (int32)
//     4  11  date key, short text of capacity 10 (yyyy.mm.dd)
//    15   2  reserved, written as 0
//    17  81  text, short text of capacity 80
//    98   1  regular flag (1 regular, 0 one-off)
//    99   2  interval (uint16: 0 weekly, 1 monthly, 2 yearly)
//   101  11  entered date, short text of capacity 10 (dd.mm.yyyy)
//   112   2  weekday (uint16: 0 Montag .. 6 Sonntag)
//   114   2  Meldezeit (int16, days of notice)
//   116   1  done flag
//   117   2  due state (uint16: 0 closed, 1 pending, 2 due)
//   119   1  deleted flag
//
// A short text is a length byte followed by its capacity in Windows-1252
// bytes. A length byte above the capacity (a damaged or foreign file) reads as
// the capacity; nothing outside the field is ever read. Texts are handed in
// and out as Windows-1252 bytes; conversion happens at the window's edge.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kTerminSize = 120;
using TTerminBytes = std::array<std::uint8_t, kTerminSize>;

class TTermin {
public:
    static constexpr std::size_t kDateCapacity = 10;
    static constexpr std::size_t kTextCapacity = 80;

    TTermin() : bytes_{} {}  // zero-filled
    explicit TTermin(const TTerminBytes& raw) : bytes_(raw) {}

    const TTerminBytes& Bytes() const { return bytes_; }
    TTerminBytes& Bytes() { return bytes_; }

    std::int32_t EntryNo() const;
    void SetEntryNo(std::int32_t value);

    std::string DateKey() const;
    void SetDateKey(std::string_view value);  // cut to 10 bytes

    std::string Text() const;
    // The date key's, the text's and the entered date's bytes where they lie in the record: no
    // copy, valid while the record lives and is not changed.
    std::string_view DateKeyView() const;
    std::string_view TextView() const;
    std::string_view EnteredDateView() const;
    void SetText(std::string_view value);  // cut to 80 bytes

    std::uint8_t Regular() const;
    void SetRegular(std::uint8_t value);

    std::uint16_t Interval() const;
    void SetInterval(std::uint16_t value);

    std::string EnteredDate() const;
    void SetEnteredDate(std::string_view value);  // cut to 10 bytes

    std::uint16_t Weekday() const;
    void SetWeekday(std::uint16_t value);

    std::int16_t Meldezeit() const;
    void SetMeldezeit(std::int16_t value);

    std::uint8_t Done() const;
    void SetDone(std::uint8_t value);

    std::uint16_t DueState() const;
    void SetDueState(std::uint16_t value);

    std::uint8_t Deleted() const;
    void SetDeleted(std::uint8_t value);

    friend bool operator==(const TTermin&, const TTermin&) = default;

private:
    TTerminBytes bytes_;
};
