// Dates, times, person names and new UIDs.

#include "mapping/DicomValues.h"

#include <win/kernel.h>
#include <win/oleauto.h>
#include <win/rpc.h>

#include <cstdio>
#include <mutex>

namespace {

// The value of the leading decimal digits of the piece; 0 when there are none.
unsigned LeadingNumber(std::string_view text, std::size_t offset, std::size_t count)
{
    unsigned value = 0;
    // Stops at the first non-digit or at the end of the text: offset 0, count 4 over "19x5" gives
    // 19, and an offset past the end gives 0.
    for (std::size_t i = offset; i < offset + count && i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

DicomDate MakeDate(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second)
{
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    DicomDate date;
    // Validity is whatever SystemTimeToVariantTime accepts; a rejected date leaves valid false and
    // value 0.0.
    date.valid = SystemTimeToVariantTime(&time, &date.value) != 0;
    if (!date.valid)
        date.value = 0.0;
    return date;
}

bool ToSystemTime(DicomDate date, SYSTEMTIME& time)
{
    return date.valid && VariantTimeToSystemTime(date.value, &time) != 0;
}

}  // namespace

DicomDate ParseDicomDate(std::string_view text)
{
    // Only the first eight characters are kept, so any time part is ignored and the result is
    // midnight of that day.
    return ParseDicomDateTime(text.substr(0, 8));
}

DicomDate ParseDicomDateTime(std::string_view text)
{
    unsigned year = 0, month = 0, day = 0;
    // Text shorter than eight characters keeps year, month and day at 0 and leaves acceptance to
    // the conversion.
    if (text.size() >= 8) {
        year = LeadingNumber(text, 0, 4);
        month = LeadingNumber(text, 4, 2);
        day = LeadingNumber(text, 6, 2);
    }
    // Each time field is read only when the text reaches at least two characters into it: a
    // ten-character text gives the hour from positions 8 and 9, while minute and second stay 0.
    const unsigned hour = text.size() > 9 ? LeadingNumber(text, 8, 2) : 0;
    const unsigned minute = text.size() > 11 ? LeadingNumber(text, 10, 2) : 0;
    const unsigned second = text.size() > 13 ? LeadingNumber(text, 12, 2) : 0;
    return MakeDate(year, month, day, hour, minute, second);
}

DicomDate ParseDateAndTime(std::string_view da, std::string_view tm)
{
    // DA and TM are joined before parsing, so a TM of "1230" after an eight-character DA reads as
    // 12:30:00.
    std::string joined(da);
    joined += tm;
    return ParseDicomDateTime(joined);
}

std::string FormatDicomDate(DicomDate date)
{
    SYSTEMTIME time{};
    // A variant time of 0 is treated as no date and gives an empty string, as does a value that
    // cannot be converted.
    if (!ToSystemTime(date, time) || (time.wYear == 1899 && time.wMonth == 12 && time.wDay == 30))
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%04u%02u%02u", time.wYear, time.wMonth, time.wDay);
    return text;
}

std::string FormatDicomTime(DicomDate date)
{
    SYSTEMTIME time{};
    // Exactly midnight gives an empty time, so a date-only value comes out of FormatDicomDateTime
    // as just the eight date digits.
    if (!ToSystemTime(date, time) || (time.wHour == 0 && time.wMinute == 0 && time.wSecond == 0))
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02u%02u%02u", time.wHour, time.wMinute, time.wSecond);
    return text;
}

std::string FormatDicomDateTime(DicomDate date)
{
    return FormatDicomDate(date) + FormatDicomTime(date);
}

bool SplitPersonName(std::string_view pn, std::string& firstName, std::string& lastName)
{
    const std::size_t caret = pn.find('^');
    // Without a caret the whole text is the last name and the first name is cleared.
    if (caret == std::string_view::npos) {
        lastName.assign(pn);
        firstName.clear();
        return true;
    }
    lastName.assign(pn.substr(0, caret));
    std::string_view rest = pn.substr(caret + 1);
    // Trailing carets are dropped but inner ones kept: "LAST^FIRST^MID^^" gives the first name
    // "FIRST^MID".
    while (!rest.empty() && rest.back() == '^')
        rest.remove_suffix(1);
    firstName.assign(rest);
    return true;
}

bool JoinPersonName(std::string_view firstName, std::string_view lastName, std::string& pn)
{
    // The caret is written even with an empty first name: first "" and last "LAST" give "LAST^".
    pn.assign(lastName);
    pn += '^';
    pn += firstName;
    return !pn.empty();
}

std::string NewUid(unsigned kind)
{
    // The generator is seeded once, from the first call's GUID Data1; the lock serialises seeding
    // and drawing across threads.
    static std::mutex lock;
    static UidRandom random;
    static bool seeded = false;

    UUID guid{};
    UuidCreate(&guid);
    unsigned randomPart;
    {
        std::lock_guard guard(lock);
        if (!seeded) {
            random = UidRandom(guid.Data1);
            seeded = true;
        }
        randomPart = random.Next();
    }
    DWORD serial = 0;
    // When the volume serial of the current drive cannot be read, the tick count is used in its
    // place.
    if (!GetVolumeInformationA(nullptr, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        serial = GetTickCount();

    char text[128];
    std::snprintf(text, sizeof text, "%s.%s.%u.%lu.%lu.%u", "1.2.840.775533", "400", kind,
                  static_cast<unsigned long>(serial), static_cast<unsigned long>(guid.Data1), randomPart);
    std::string uid(text);
    // Cut to 64 characters, the DICOM limit for a UID; the cut can fall inside the last numeric
    // component.
    if (uid.size() > 64)
        uid.resize(64);
    return uid;
}
