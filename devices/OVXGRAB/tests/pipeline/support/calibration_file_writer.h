#pragma once
// Test support: writes sensor calibration files ("ST<serial>.COR") byte by
// byte from a description, independently of the library's reader, for the
// pipeline's tests and the acquisition tests that generate a file to match a
// simulated sensor.
//
// Layout (little-endian): bytes 0..9 free, width u16 at 10, height u16 at 12,
// depth at 14 (12 or 16: two-byte gain entries, anything else one byte),
// 3 free bytes, the bad-column field u16 at 18 (0: none; 1..0x8000: that one
// column; 0x8000 + n: a list of n u16 column indices from offset 20). Files
// with one-byte entries have a 65536-byte block at 256 and their gain table
// at 65792; two-byte files have it right after the column field or list.
// After the gain table (row by row): a free u16 ("trailer word"), the
// bad-pixel count u16 and that many u32 positions (row × width + column),
// the bad-row count u16 and that many u16 row indices. The file may end
// anywhere after the gain table.
//
// Header-only; writing goes through the platform's files, so a Windows path
// ("C:\OVX\ST1234.COR") lands in the test's machine root.

#include <win/kernel.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ovxgrab::testing {

enum class ColumnField {
    kAuto,    // 0 without columns, the single form for one column 1..0x8000, else a list
    kSingle,  // the field is badColumns[0] itself (nothing follows)
    kList,    // 0x8000 + badColumns.size(), then the entries
    kRaw,     // rawColumnField as given, then every entry of badColumns
};

struct CalibrationFile {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 16;
    // width × height entries, row by row; only the low byte is written for
    // one-byte files. Empty: every entry is unity (0x8000, or 128).
    std::vector<std::uint16_t> gain;

    std::vector<std::uint16_t> badColumns;
    ColumnField columnField = ColumnField::kAuto;
    std::uint16_t rawColumnField = 0;

    std::uint16_t trailerWord = 0;
    std::vector<std::uint32_t> badPixels;
    std::optional<std::uint16_t> badPixelCount;  // written in place of badPixels.size()
    std::vector<std::uint16_t> badRows;
    std::optional<std::uint16_t> badRowCount;  // written in place of badRows.size()
    // Bytes kept after the gain table (none: the whole trailer).
    std::optional<std::size_t> trailerBytes;

    // The bytes the reader ignores: 0..9, 15..17 and the 8-bit block.
    std::uint8_t filler = 0xA5;
};

inline bool WideGain(std::uint8_t depth) { return depth == 12 || depth == 16; }
inline std::uint16_t UnityGain(std::uint8_t depth) { return WideGain(depth) ? 0x8000 : 128; }

inline std::string CalibrationFileName(int serial) {
    char name[32];
    std::snprintf(name, sizeof name, "ST%d.COR", serial);
    return name;
}

namespace detail {
inline void Put16(std::vector<std::uint8_t>& bytes, std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(std::vector<std::uint8_t>& bytes, std::uint32_t v) {
    Put16(bytes, static_cast<std::uint16_t>(v));
    Put16(bytes, static_cast<std::uint16_t>(v >> 16));
}
}  // namespace detail

// Offset of the first gain entry.
inline std::size_t GainTableOffset(const CalibrationFile& file) {
    if (!WideGain(file.depth)) return 256 + 65536;
    switch (file.columnField) {
    case ColumnField::kAuto:
        if (file.badColumns.size() == 1 && file.badColumns[0] >= 1 && file.badColumns[0] <= 0x8000)
            return 20;
        return file.badColumns.empty() ? 20 : 20 + 2 * file.badColumns.size();
    case ColumnField::kSingle:
        return 20;
    case ColumnField::kList:
    case ColumnField::kRaw:
        return 20 + 2 * file.badColumns.size();
    }
    return 20;
}

inline std::vector<std::uint8_t> BuildCalibrationFile(const CalibrationFile& file) {
    using detail::Put16;
    using detail::Put32;
    std::vector<std::uint8_t> bytes(10, file.filler);
    Put16(bytes, file.width);
    Put16(bytes, file.height);
    bytes.push_back(file.depth);
    bytes.insert(bytes.end(), 3, file.filler);

    std::uint16_t field = 0;
    bool list = false;
    switch (file.columnField) {
    case ColumnField::kAuto:
        if (file.badColumns.size() == 1 && file.badColumns[0] >= 1 && file.badColumns[0] <= 0x8000) {
            field = file.badColumns[0];
        } else if (!file.badColumns.empty()) {
            field = static_cast<std::uint16_t>(0x8000 + file.badColumns.size());
            list = true;
        }
        break;
    case ColumnField::kSingle:
        field = file.badColumns.empty() ? 0 : file.badColumns[0];
        break;
    case ColumnField::kList:
        field = static_cast<std::uint16_t>(0x8000 + file.badColumns.size());
        list = true;
        break;
    case ColumnField::kRaw:
        field = file.rawColumnField;
        list = true;
        break;
    }
    Put16(bytes, field);
    if (list)
        for (std::uint16_t c : file.badColumns) Put16(bytes, c);

    const bool wide = WideGain(file.depth);
    if (!wide) {
        // The column list of a one-byte file may run past 256; the block and
        // the gain table stand at their fixed offsets all the same.
        if (bytes.size() < 256) bytes.resize(256, file.filler);
        bytes.resize(256 + 65536, file.filler);
    }
    const std::size_t count = static_cast<std::size_t>(file.width) * file.height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t g = file.gain.empty() ? UnityGain(file.depth) : file.gain[i];
        if (wide)
            Put16(bytes, g);
        else
            bytes.push_back(static_cast<std::uint8_t>(g));
    }

    const std::size_t tableEnd = bytes.size();
    Put16(bytes, file.trailerWord);
    Put16(bytes, file.badPixelCount.value_or(static_cast<std::uint16_t>(file.badPixels.size())));
    for (std::uint32_t p : file.badPixels) Put32(bytes, p);
    Put16(bytes, file.badRowCount.value_or(static_cast<std::uint16_t>(file.badRows.size())));
    for (std::uint16_t r : file.badRows) Put16(bytes, r);
    if (file.trailerBytes && tableEnd + *file.trailerBytes < bytes.size())
        bytes.resize(tableEnd + *file.trailerBytes);
    return bytes;
}

// Writes bytes to a Windows path (replacing any file there). True on success.
inline bool WriteFileBytes(const char* windowsPath, const std::vector<std::uint8_t>& bytes) {
    HANDLE file = CreateFileA(windowsPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD written = 0;
        const std::size_t chunk = bytes.size() - done > (1u << 30) ? (1u << 30) : bytes.size() - done;
        ok = WriteFile(file, bytes.data() + done, static_cast<DWORD>(chunk), &written, nullptr) &&
             written > 0;
        done += written;
    }
    CloseHandle(file);
    return ok;
}

// Writes the file "ST<serial>.COR" into a Windows directory (created when
// missing). True on success.
inline bool WriteCalibrationFile(const std::string& directory, int serial,
                                 const CalibrationFile& file) {
    CreateDirectoryA(directory.c_str(), nullptr);
    std::string path = directory;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    path += CalibrationFileName(serial);
    return WriteFileBytes(path.c_str(), BuildCalibrationFile(file));
}

}  // namespace ovxgrab::testing
