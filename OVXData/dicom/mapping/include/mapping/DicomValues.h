// Dates, times and person names as the record properties hold them and as
// DA, TM, DT and PN text carries them; and new UIDs of this system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// An OLE date (days since 1899-12-30, the time as the fraction) and whether
// it holds one. The null date is 0.0.
struct DicomDate {
    double value = 0.0;
    bool valid = false;
};

// Year, month and day from characters 1-4, 5-6 and 7-8 (each the value of
// its leading digits) at 00:00:00; all three are 0, and the date invalid,
// when the text is shorter than 8 characters. Invalid when the calendar
// rejects the values.
DicomDate ParseDicomDate(std::string_view text);
// As ParseDicomDate, with the hour from characters 9-10, the minute from
// 11-12 and the second from 13-14, each only when the text reaches into it.
DicomDate ParseDicomDateTime(std::string_view text);
// ParseDicomDateTime of the DA followed directly by the TM (fractions of a
// second are ignored).
DicomDate ParseDateAndTime(std::string_view da, std::string_view tm);

// "YYYYMMDD"; empty for an invalid date or one on 1899-12-30.
std::string FormatDicomDate(DicomDate date);
// "HHMMSS"; empty for an invalid date or one at exactly midnight.
std::string FormatDicomTime(DicomDate date);
// FormatDicomDate followed by FormatDicomTime.
std::string FormatDicomDateTime(DicomDate date);

// The last name is the text before the first "^", the first name the rest
// without its trailing "^" (further components stay in it). True.
bool SplitPersonName(std::string_view pn, std::string& firstName, std::string& lastName);
// last + "^" + first; true when the result is not empty (always).
bool JoinPersonName(std::string_view firstName, std::string_view lastName, std::string& pn);

// Kinds of new UIDs.
inline constexpr unsigned kStudyUidKind = 3;
inline constexpr unsigned kSeriesUidKind = 4;
inline constexpr unsigned kImageUidKind = 5;
inline constexpr unsigned kViewSetUidKind = 6;

// "1.2.840.775533.400.<kind>.<volume serial>.<GUID's first word>.<random>",
// at most 64 characters. The volume serial of the current drive stands for
// the machine (the tick count when it cannot be read); the random part
// (0 to 32767) comes from UidRandom, seeded by the first call's GUID.
std::string NewUid(unsigned kind);

// The 15-bit linear congruential generator that the runtime's rand and srand
// gave the system's UIDs: the state advances as state * 214013 + 2531011
// and each number is bits 16 to 30 of the new state.
class UidRandom {
public:
    explicit UidRandom(std::uint32_t seed = 1) : state_(seed) {}
    unsigned Next()
    {
        state_ = state_ * 214013u + 2531011u;
        return (state_ >> 16) & 0x7FFF;
    }

private:
    std::uint32_t state_;
};
