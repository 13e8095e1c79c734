// OLE automation dates: days since 30 December 1899 with the time of day as
// the fraction. Before the epoch the integral part counts days back while
// the fraction still runs forward from midnight, so -1.25 is 29 December
// 1899 at 06:00 (not 28 December at 18:00).

#include <win/oleauto.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Moves January and February to the end of the previous year, so the leap day falls last and
    // months count from March.
    y -= m <= 2;
    // Splits the year into 400-year eras of 146097 days; the adjusted numerator makes the division
    // round down for negative years.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: March gives 0, and January, index 10, gives (1530+2)/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 1 March of year 0 to 1 January 1970, which shifts the result
    // onto the Unix day base.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of DaysFromCivil over the same March-based eras: z days since 1 January 1970 become a
// year, month and day.
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the era's leap days before dividing by 365, so every day gets the right year of era,
    // including the last day of each era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Maps month indexes back: 0 to 9 are March to December, and 10 and 11 are January and
    // February, which the next line moves into the following year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Day number of the OLE epoch on the Unix base (-25569); subtracting it turns a Unix day into an
// OLE day.
const long long kEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(long long y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Accepts years 100 to 9999 and checks the day against its month, including leap February. On the
// epoch day itself days is 0 and the time is added, so 18:00 gives 0.75; on 28 December days is -2
// and 12:00 gives -2.5.
bool MakeDate(long long y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s, double* out) {
    if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 ||
        s > 59)
        return false;
    const double days = double(DaysFromCivil(y, mo, d) - kEpoch);
    const double time = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
    *out = days >= 0 ? days + time : days - time;
    return true;
}

}  // namespace

INT SystemTimeToVariantTime(SYSTEMTIME* time, double* date) {
    if (!time || !date) return FALSE;
    return MakeDate(time->wYear, time->wMonth, time->wDay, time->wHour, time->wMinute, time->wSecond, date)
               ? TRUE
               : FALSE;
}

INT VariantTimeToSystemTime(double date, SYSTEMTIME* time) {
    // Accepts values from OVX_MIN_DATE through the whole day after OVX_MAX_DATE; NaN and
    // infinities are rejected.
    if (!time || !std::isfinite(date) || date < OVX_MIN_DATE || date >= OVX_MAX_DATE + 1.0) return FALSE;
    // Truncation toward zero picks the right day for negative values too, and fabs recovers the
    // fraction that runs forward from midnight.
    long long days = static_cast<long long>(std::trunc(date));
    long long seconds = std::llround(std::fabs(date - double(days)) * 86400.0);
    // Rounding to the nearest second can reach 86400: 0.999999 gives 86400 seconds, so the result
    // becomes 31 December 1899 at 00:00:00.
    if (seconds >= 86400) {
        ++days;  // rounds up into the next calendar day
        seconds -= 86400;
    }
    long long y;
    unsigned m, d;
    CivilFromDays(days + kEpoch, y, m, d);
    // A day carried by rounding past year 9999 is rejected.
    if (y > 9999) return FALSE;
    time->wYear = WORD(y);
    time->wMonth = WORD(m);
    time->wDay = WORD(d);
    // The double modulo keeps the weekday in 0 to 6 for days before 1970, with 0 as Sunday: the
    // epoch day -25569 gives 2, and adding 4 gives 6, a Saturday.
    time->wDayOfWeek = WORD((((days + kEpoch) % 7 + 7) % 7 + 4) % 7);  // 1 January 1970 was a Thursday
    time->wHour = WORD(seconds / 3600);
    time->wMinute = WORD(seconds / 60 % 60);
    time->wSecond = WORD(seconds % 60);
    time->wMilliseconds = 0;
    return TRUE;
}

// DOS date bits 9 to 15 count years after 1980, bits 5 to 8 hold the month and bits 0 to 4 the
// day. Time bits 11 to 15 hold the hour, 5 to 10 the minute, and 0 to 4 the seconds in two-second
// units, so 29 means 58. Zero or out-of-range fields fail in MakeDate.
INT DosDateTimeToVariantTime(USHORT dosDate, USHORT dosTime, double* date) {
    if (!date) return FALSE;
    return MakeDate(1980 + (dosDate >> 9), (dosDate >> 5) & 0x0F, dosDate & 0x1F, dosTime >> 11,
                    (dosTime >> 5) & 0x3F, (dosTime & 0x1F) * 2, date)
               ? TRUE
               : FALSE;
}

// For example, 0.0 gives 12:00:00 AM, 1.5 gives 12/31/1899 12:00:00 PM and 2.0 gives 1/1/1900; the
// locale argument is ignored.
HRESULT VarBstrFromDate(DATE date, LCID, ULONG flags, BSTR* text) {
    if (!text) return E_INVALIDARG;
    *text = nullptr;
    SYSTEMTIME st;
    if (!VariantTimeToSystemTime(date, &st)) return E_INVALIDARG;
    // The U.S. English form: the date unless it is the epoch day, the time
    // unless it is midnight; the epoch's midnight itself shows as a time.
    // The flags ask for one half alone, whatever its value.
    const bool dateOnly = flags & VAR_DATEVALUEONLY;
    const bool timeOnly = !dateOnly && (flags & VAR_TIMEVALUEONLY);
    // The day is tested on the raw value, so a time on the epoch day such as 0.25 shows the time
    // alone.
    const bool hasDay = dateOnly || (!timeOnly && std::trunc(date) != 0.0);
    const bool hasTime = !dateOnly && (timeOnly || st.wHour || st.wMinute || st.wSecond);
    char buffer[48];
    std::string s;
    if (hasDay) {
        std::snprintf(buffer, sizeof buffer, "%u/%u/%u", st.wMonth, st.wDay, st.wYear);
        s = buffer;
    }
    if (hasTime || !hasDay) {
        // Converts to a 12-hour clock: hour 0 shows as 12 AM and hour 13 as 1 PM.
        const unsigned h12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
        std::snprintf(buffer, sizeof buffer, "%s%u:%02u:%02u %s", hasDay ? " " : "", h12, st.wMinute, st.wSecond,
                      st.wHour < 12 ? "AM" : "PM");
        s += buffer;
    }
    // The text is pure ASCII, so widening each byte gives its UTF-16 form.
    std::u16string w(s.begin(), s.end());
    *text = SysAllocStringLen(w.data(), UINT(w.size()));
    return *text ? S_OK : E_OUTOFMEMORY;
}

// Upper-cases the input so AM, PM and T match in any case, and any non-ASCII character is a type
// mismatch; the locale and flags are ignored.
HRESULT VarDateFromStr(LPCOLESTR text, LCID, ULONG, DATE* date) {
    if (!text || !date) return E_INVALIDARG;
    std::string s;
    for (; *text; ++text) {
        if (*text > 0x7F) return DISP_E_TYPEMISMATCH;
        s += char(std::toupper(int(*text)));
    }
    std::size_t pos = 0;
    auto skipSpace = [&] {
        while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    };
    // Reads at most maxDigits digits, stopping early at a non-digit, and reports whether it read
    // any.
    auto number = [&](long long& v, int maxDigits) {
        const std::size_t start = pos;
        v = 0;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && int(pos - start) < maxDigits)
            v = v * 10 + (s[pos++] - '0');
        return pos > start;
    };
    skipSpace();
    // The date defaults to the epoch, so a time alone yields just the day fraction: 6:00 PM gives
    // 0.75.
    long long a = 0, b = 0, c = 0, y = 1899, mo = 12, d = 30;
    bool haveDate = false;
    const std::size_t save = pos;
    // A first number followed by a slash or dash starts a date; otherwise pos rewinds and the
    // whole text is read as a time.
    if (number(a, 4) && pos < s.size() && (s[pos] == '/' || s[pos] == '-')) {
        const char sep = s[pos++];
        // The same separator must appear twice; the month and day take up to two digits, the year
        // up to four.
        if (!number(b, 2) || pos >= s.size() || s[pos++] != sep || !number(c, 4)) return DISP_E_TYPEMISMATCH;
        if (sep == '-') {
            y = a, mo = b, d = c;  // year-month-day
        } else {
            mo = a, d = b, y = c;  // month/day/year
        }
        haveDate = true;
        skipSpace();
        if (pos < s.size() && s[pos] == 'T') ++pos;
    } else {
        pos = save;
    }
    long long h = 0, mi = 0, sec = 0;
    skipSpace();
    // Any text left after the date must parse as a time, which needs hours and minutes and may add
    // seconds.
    if (pos < s.size()) {
        if (!number(h, 2) || pos >= s.size() || s[pos++] != ':' || !number(mi, 2)) return DISP_E_TYPEMISMATCH;
        if (pos < s.size() && s[pos] == ':') {
            ++pos;
            if (!number(sec, 2)) return DISP_E_TYPEMISMATCH;
        }
        skipSpace();
        if (s.compare(pos, 2, "AM") == 0 || s.compare(pos, 2, "PM") == 0) {
            if (h < 1 || h > 12) return DISP_E_TYPEMISMATCH;
            // 12 AM becomes hour 0 and 12 PM stays 12; other PM hours gain 12.
            h = h % 12 + (s[pos] == 'P' ? 12 : 0);
            pos += 2;
        }
        skipSpace();
        if (pos != s.size()) return DISP_E_TYPEMISMATCH;
    } else if (!haveDate) {
        return DISP_E_TYPEMISMATCH;
    }
    // Years below 100 are rejected for explicit dates instead of being widened.
    if (y < 100 && haveDate) return DISP_E_TYPEMISMATCH;
    double value;
    // Calendar checks happen here: 1900-02-29 fails because 1900 is not a leap year, and so does
    // hour 24.
    if (!MakeDate(y, unsigned(mo), unsigned(d), unsigned(h), unsigned(mi), unsigned(sec), &value))
        return DISP_E_TYPEMISMATCH;
    *date = value;
    return S_OK;
}
