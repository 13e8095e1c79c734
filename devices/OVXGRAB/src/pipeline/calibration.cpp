// Calibration files: the search path, the reader, "sine.lut", the cached
// record and the exports that name or read a sensor's file.
#include "pipeline/calibration.h"

#include "api/library_state.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_host.h"

#include <ovx/platform/export_guard.h>
#include <ovxgrab/ovxgrab.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

using ovx::platform::Guarded;

namespace ovxgrab {

namespace {

// Offsets and sizes of the file layout.
constexpr std::size_t kHeaderBytes = 14;        // up to and with the height
// In a file whose depth is neither 12 nor 16, ReadFileBody seeks to this offset, loads the sine
// table, then seeks past the 65536-byte block to offset 65792, where the one-byte gain table
// starts.
constexpr std::uint32_t kEightBitBlock = 256;   // one-byte files: a block the reader skips
constexpr std::uint32_t kEightBitBlockBytes = 65536;
// The u16 column field is read as a count when above this flag: 0x8003 means three u16 column
// entries follow, 0 means none, and any other value is itself the single bad column.
constexpr std::uint16_t kColumnListFlag = 0x8000;

// "sine.lut": the exact quarter turn (unlike the tone tables' constant).
constexpr double kHalfPi = 1.5707963267948966;
// The name LoadSineTable writes a generated table under; reading uses the POPT_LUT_FILE option
// instead, so the two can differ.
constexpr const char* kSineFileName = "sine.lut";

// The current directory as the search path names it.
constexpr const char* kCurrentDirectory = ".\\";
// Passed as the buffer size to the settings read, so the XPATH value keeps room for its
// terminator.
constexpr int kXpathBytes = 260;  // up to 259 characters

// Checked first by ReadCalibrationFile, read_header, read_corr and the export, so 0, 0x7FFF and
// 0xFFFF never search for or cache a file.
bool IsValidSerial(int serial) { return serial != 0 && serial != 0x7FFF && serial != 0xFFFF; }

// Either slash counts, so a directory ending in '/' is joined without adding a backslash.
bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

// For example, "C:\cal" and "ST12.COR" give "C:\cal\ST12.COR", and ".\\" and "ST12.COR" give
// ".\ST12.COR".
std::string JoinPath(const std::string& directory, const std::string& name) {
    return EndsWithSeparator(directory) ? directory + name : directory + "\\" + name;
}

// Failure returns INVALID_HANDLE_VALUE, which every caller tests before using the handle.
HANDLE OpenForReading(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads up to bytes; returns how many came.
std::size_t ReadSome(HANDLE file, void* buffer, std::size_t bytes) {
    // Reads in chunks of at most 1 << 30 bytes so each count fits a DWORD; stops on an error or a
    // zero-byte read, so a result below bytes means the file ended or failed.
    auto* at = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < bytes) {
        const std::size_t chunk = std::min<std::size_t>(bytes - done, 1u << 30);
        DWORD got = 0;
        if (!ReadFile(file, at + done, static_cast<DWORD>(chunk), &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

bool ReadExact(HANDLE file, void* buffer, std::size_t bytes) { return ReadSome(file, buffer, bytes) == bytes; }

// Little-endian: bytes 0x34 0x12 give 0x1234.
bool ReadU16(HANDLE file, std::uint16_t& value) {
    std::uint8_t b[2];
    if (!ReadExact(file, b, 2)) return false;
    value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}

// The offset is cast to LONG, so only offsets below 2 GiB reach the right place.
bool SeekTo(HANDLE file, std::uint32_t offset) {
    return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

bool SkipBytes(HANDLE file, std::uint32_t bytes) {
    return SetFilePointer(file, static_cast<LONG>(bytes), nullptr, FILE_CURRENT) != INVALID_SET_FILE_POINTER;
}

// Reads count little-endian u16 entries; the complete ones are appended.
// True when all came.
bool ReadU16List(HANDLE file, std::size_t count, std::vector<std::uint16_t>& out) {
    // A trailing odd byte is dropped: five bytes read for a count of three give two entries and
    // false.
    std::vector<std::uint8_t> bytes(count * 2);
    const std::size_t got = ReadSome(file, bytes.data(), bytes.size());
    for (std::size_t i = 0; i + 1 < got; i += 2)
        out.push_back(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return got == bytes.size();
}

bool ReadU32List(HANDLE file, std::size_t count, std::vector<std::uint32_t>& out) {
    std::vector<std::uint8_t> bytes(count * 4);
    const std::size_t got = ReadSome(file, bytes.data(), bytes.size());
    for (std::size_t i = 0; i + 3 < got; i += 4)
        out.push_back(static_cast<std::uint32_t>(bytes[i]) | (static_cast<std::uint32_t>(bytes[i + 1]) << 8) |
                      (static_cast<std::uint32_t>(bytes[i + 2]) << 16) |
                      (static_cast<std::uint32_t>(bytes[i + 3]) << 24));
    return got == bytes.size();
}

// On success the record keeps the open handle and the directory it came from; the directory is
// what OVX_get_calibration_file reports and the trace prints.
bool TryOpen(CalibrationRecord& record, const std::string& directory) {
    HANDLE file = OpenForReading(JoinPath(directory, record.fileName));
    if (file == INVALID_HANDLE_VALUE) return false;
    record.file = file;
    record.directory = directory;
    return true;
}

// ---- "sine.lut" -------------------------------------------------------------

bool ReadSineFile(const std::string& path, std::uint8_t* table) {
    // The handle is closed whether or not the read was complete.
    HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    // 256 blocks of 4096 bytes; a short file counts as missing.
    const bool complete = ReadExact(file, table, kSineTableBytes);
    CloseHandle(file);
    return complete;
}

// Once a write fails, failed stays set and no later rows are written, so LoadSineTable knows the
// file is partial.
struct SineWriter {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool failed = false;
};

void WriteSineRow(const std::uint8_t* row, void* context) {
    auto* writer = static_cast<SineWriter*>(context);
    if (writer->file == INVALID_HANDLE_VALUE || writer->failed) return;
    DWORD written = 0;
    if (!WriteFile(writer->file, row, static_cast<DWORD>(kSineColumns), &written, nullptr) ||
        written != kSineColumns)
        writer->failed = true;
}

// Loads the sine gain table from the calibration directory, or computes it
// and writes "sine.lut" there. False only when the table cannot be allocated.
bool LoadSineTable(CalibrationRecord& record) {
    // Allocated before any file is tried; nothrow turns an allocation failure into the only false
    // this function returns.
    record.sineTable.reset(new (std::nothrow) std::uint8_t[kSineTableBytes]);
    if (!record.sineTable) return false;
    const char* directory = PathOption(POPT_DIRECTORY);
    const char* lutFile = PathOption(POPT_LUT_FILE);
    if (directory != nullptr && lutFile != nullptr &&
        ReadSineFile(JoinPath(directory, lutFile), record.sineTable.get()))
        return true;

    TraceAtLeast(1, "Generating sine lookuptable (1meg)");
    SineWriter writer;
    std::string target;
    if (directory != nullptr) {
        target = JoinPath(directory, kSineFileName);
        // The old file is deleted and CREATE_ALWAYS used with no sharing, so a reader never sees a
        // mix of old and new rows.
        DeleteFileA(target.c_str());
        writer.file = CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (writer.file == INVALID_HANDLE_VALUE) TraceAtLeast(1, "Could not create sine.lut");
    // The table is computed whether or not the file could be created; WriteSineRow ignores rows
    // when there is no file.
    ComputeSineGainTable(record.sineTable.get(), WriteSineRow, &writer);
    if (writer.file != INVALID_HANDLE_VALUE) {
        CloseHandle(writer.file);
        // A partly written table would be taken for a damaged one next time.
        if (writer.failed) DeleteFileA(target.c_str());
    }
    return true;
}

// ---- The pixel list -----------------------------------------------------------

// Moves whole bad rows, then whole bad columns, into the pixel list while
// they fit; what does not fit stays in its list for interpolation.
void BuildPixelList(CalibrationRecord& record) {
    // Positions are y × width + x. Once one line does not fit, full stays set, so every later row
    // and column is left for interpolation even if it would fit: with width 1000 and room for 2500
    // positions, two rows go in and a third row stays in badRows.
    const std::uint32_t width = record.width;
    const std::uint32_t height = record.height;
    std::vector<std::uint32_t>& pixels = record.badPixels;
    std::vector<std::uint16_t> rowsLeft;
    std::vector<std::uint16_t> columnsLeft;
    bool full = false;
    for (std::uint16_t y : record.badRows) {
        if (!full && pixels.size() + width <= kMaxDefectPixels) {
            for (std::uint32_t x = 0; x < width; ++x) pixels.push_back(y * width + x);
        } else {
            full = true;
            rowsLeft.push_back(y);
        }
    }
    for (std::uint16_t x : record.badColumns) {
        if (!full && pixels.size() + height <= kMaxDefectPixels) {
            for (std::uint32_t y = 0; y < height; ++y) pixels.push_back(y * width + x);
        } else {
            full = true;
            columnsLeft.push_back(x);
        }
    }
    // All three lists end sorted ascending, whatever order the file gave them in.
    std::sort(rowsLeft.begin(), rowsLeft.end());
    std::sort(columnsLeft.begin(), columnsLeft.end());
    std::sort(pixels.begin(), pixels.end());
    record.badRows = std::move(rowsLeft);
    record.badColumns = std::move(columnsLeft);
}

bool ReadFileBody(CalibrationRecord& record) {
    HANDLE file = record.file;
    std::uint8_t header[kHeaderBytes];
    // Width is little-endian at header bytes 10–11 and height at 12–13; the depth byte follows at
    // offset 14, then three skipped bytes, so the column field sits at offset 18.
    if (!ReadExact(file, header, sizeof header)) return false;
    record.width = static_cast<std::uint16_t>(header[10] | (header[11] << 8));
    record.height = static_cast<std::uint16_t>(header[12] | (header[13] << 8));

    if (!ReadExact(file, &record.depth, 1) || !SkipBytes(file, 3)) return false;
    // Wide files hold two bytes per gain entry and use no sine table.
    record.wideGain = record.depth == 12 || record.depth == 16;

    std::uint16_t field = 0;
    if (!ReadU16(file, field)) return false;
    std::vector<std::uint16_t> columns;
    if (field > kColumnListFlag) {
        // At most 32 entries are taken; the rest of the list is stepped over,
        // since a two-byte gain table follows it directly.
        const std::size_t count = field - kColumnListFlag;
        // For example field 0x8028 gives count 40: 32 entries are read and the remaining 8 entries
        // (16 bytes) are skipped so the gain table starts at the right place.
        const std::size_t taken = std::min(count, kMaxDefectLines);
        if (!ReadU16List(file, taken, columns)) return false;
        if (count > taken && !SkipBytes(file, static_cast<std::uint32_t>(2 * (count - taken)))) return false;
    } else if (field != 0) {
        columns.push_back(field);
    }

    if (!record.wideGain) {
        // Absolute seeks, so the 8-bit layout does not depend on how long the column list was.
        if (!SeekTo(file, kEightBitBlock)) return false;
        if (!LoadSineTable(record)) return false;
        if (!SeekTo(file, kEightBitBlock + kEightBitBlockBytes)) return false;
    }

    // A header may announce more than the file holds; the table is only
    // allocated once the file is known to hold it.
    const std::size_t count = static_cast<std::size_t>(record.width) * record.height;
    const std::size_t tableBytes = count * (record.wideGain ? 2 : 1);
    // For example 1000 × 1000 with wide gain needs 2,000,000 bytes after the current position, or
    // the read fails before resizing any table.
    const DWORD position = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    DWORD sizeHigh = 0;
    const DWORD sizeLow = GetFileSize(file, &sizeHigh);
    if (position == INVALID_SET_FILE_POINTER || sizeLow == INVALID_FILE_SIZE) return false;
    const std::uint64_t fileSize = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
    if (fileSize < position || fileSize - position < tableBytes) return false;
    if (record.wideGain) {
        std::vector<std::uint8_t> bytes(count * 2);
        if (!ReadExact(file, bytes.data(), bytes.size())) return false;
        record.gain16.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            record.gain16[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    } else {
        record.gain8.resize(count);
        if (!ReadExact(file, record.gain8.data(), count)) return false;
    }

    // The trailer may end anywhere: what is missing is empty, and a list cut
    // short keeps its complete entries.
    std::vector<std::uint32_t> positions;
    std::vector<std::uint16_t> rows;
    // A file that ends right after the gain table is still read successfully, with
    // kMissingTrailerWord and empty lists.
    if (!ReadU16(file, record.trailerWord)) {
        record.trailerWord = kMissingTrailerWord;
    } else {
        std::uint16_t pixelCount = 0;
        // A pixel count of 0 still goes on to the row count; a cut-short pixel list keeps its
        // complete entries but no rows are read.
        if (ReadU16(file, pixelCount) && (pixelCount == 0 || ReadU32List(file, pixelCount, positions))) {
            std::uint16_t rowCount = 0;
            if (ReadU16(file, rowCount) && rowCount != 0)
                ReadU16List(file, std::min<std::size_t>(rowCount, kMaxDefectLines), rows);
        }
    }

    // Entries outside the image name no pixel of it and are dropped; the
    // pixel list keeps the first positions that fit.
    record.badColumns.clear();
    for (std::uint16_t x : columns)
        if (x < record.width) record.badColumns.push_back(x);
    record.badRows.clear();
    for (std::uint16_t y : rows)
        if (y < record.height) record.badRows.push_back(y);
    record.badPixels.clear();
    for (std::uint32_t p : positions) {
        // Stops once the list is full; positions at or beyond width × height are skipped and do
        // not count toward the limit.
        if (record.badPixels.size() == kMaxDefectPixels) break;
        if (p < count) record.badPixels.push_back(p);
    }
    BuildPixelList(record);
    return true;
}

// A single record shared by read_corr, CachedCalibration and DropCalibration; it holds the
// calibration of one serial at a time.
std::unique_ptr<CalibrationRecord>& Cache() {
    static std::unique_ptr<CalibrationRecord> cached;
    return cached;
}

}  // namespace

// ---- The record ---------------------------------------------------------------

CalibrationRecord::CalibrationRecord(int serialNumber) : serial(serialNumber), file(INVALID_HANDLE_VALUE) {
    char name[80];
    // Serial 1234 gives "ST1234.COR".
    std::snprintf(name, sizeof name, "ST%d.COR", serialNumber);
    fileName = name;
}

CalibrationRecord::~CalibrationRecord() { Close(); }

// Safe to call twice: the handle is reset after closing, so the destructor after an explicit Close
// closes nothing.
void CalibrationRecord::Close() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
}

void CalibrationRecord::Clear() {
    Close();
    width = height = 0;
    depth = 0;
    wideGain = false;
    gain16 = {};
    gain8 = {};
    sineTable.reset();
    badColumns = {};
    badRows = {};
    badPixels = {};
    // The same word a file with no trailer leaves, so a cleared record and a trailer-less one look
    // alike.
    trailerWord = kMissingTrailerWord;
}

// ---- Search -------------------------------------------------------------------

bool FindCalibrationFile(CalibrationRecord& record) {
    // A record that is already open is used as it is, without searching again.
    if (record.file != INVALID_HANDLE_VALUE) return true;
    if (record.fileName.empty()) return false;
    bool found = false;
    // Search order: the POPT_DIRECTORY option, then, only when WOPT_SEARCH_DIRS is set, the
    // current directory, the XPATH setting and the host's application directories; the first
    // directory that opens wins.
    const char* directory = PathOption(POPT_DIRECTORY);
    if (directory != nullptr && directory[0] != '\0') found = TryOpen(record, directory);
    if (!found && WordOption(WOPT_SEARCH_DIRS) != 0) {
        found = TryOpen(record, kCurrentDirectory);
        if (!found) {
            char xpath[kXpathBytes] = "";
            SettingsAccessor().ReadString("OVX", "XPATH", xpath, sizeof xpath);
            if (xpath[0] != '\0') found = TryOpen(record, xpath);
        }
        if (!found) {
            // No exception leaves the library: a list that cannot be had is empty.
            std::vector<std::string> applications;
            try {
                applications = Host().ApplicationDirectories();
            } catch (const std::exception&) {
                applications.clear();
            }
            for (const std::string& application : applications) {
                if (application.empty()) continue;
                if ((found = TryOpen(record, application))) break;
            }
        }
    }
    if (found)
        TraceAtLeast(2, "found cal file %s at %s", record.fileName.c_str(), record.directory.c_str());
    else
        TraceAtLeast(2, "could not find cal file %s", record.fileName.c_str());
    return found;
}

// Reads only the 14-byte header and closes the file again, so only width and height are set.
bool ReadCalibrationHeader(CalibrationRecord& record) {
    if (!FindCalibrationFile(record)) {
        TraceAtLeast(2, "read_header: could not open file %s", record.fileName.c_str());
        return false;
    }
    std::uint8_t header[kHeaderBytes];
    const bool ok = SeekTo(record.file, 0) && ReadExact(record.file, header, sizeof header);
    record.Close();
    if (!ok) return false;
    record.width = static_cast<std::uint16_t>(header[10] | (header[11] << 8));
    record.height = static_cast<std::uint16_t>(header[12] | (header[13] << 8));
    return true;
}

bool ReadCalibrationFile(CalibrationRecord& record) {
    if (!IsValidSerial(record.serial)) return false;
    // Cleared before the search so nothing from an earlier read survives, and cleared again on
    // failure so a partial body leaves empty lists and tables.
    record.Clear();
    if (!FindCalibrationFile(record)) {
        TraceAtLeast(2, "read_file: could not open file %s", record.fileName.c_str());
        return false;
    }
    bool ok = false;
    // Only allocation failures are turned into false here; the record's destructor closes the file
    // on any other exception.
    try {
        ok = SeekTo(record.file, 0) && ReadFileBody(record);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    record.Close();
    if (!ok) record.Clear();
    return ok;
}

const CalibrationRecord* CachedCalibration() { return Cache().get(); }

void ComputeSineGainTable(std::uint8_t* out, void (*rowDone)(const std::uint8_t*, void*), void* context) {
    const double step = kHalfPi / 4095.0;
    // Row 0 is all zero. In row r the angle is r × step × (0.5 + g / 255), clamped to π/2, and the
    // byte is trunc(256 sin angle) capped at 255: r = 1, g = 0 gives about 0.000192 rad and 0; a
    // clamped angle gives 256, stored as 255.
    std::memset(out, 0, kSineColumns);
    if (rowDone != nullptr) rowDone(out, context);
    // rowFactor grows by addition rather than r × step, and each finished row is handed to rowDone
    // before the next is computed.
    double rowFactor = step;
    for (std::size_t r = 1; r < kSineRows; ++r) {
        std::uint8_t* row = out + r * kSineColumns;
        double columnFactor = 0.5;
        for (std::size_t g = 0; g < kSineColumns; ++g) {
            double angle = rowFactor * columnFactor;
            if (angle > kHalfPi) angle = kHalfPi;
            const double value = std::trunc(256.0 * std::sin(angle));
            row[g] = static_cast<std::uint8_t>(value > 255.0 ? 255.0 : value);
            columnFactor += 1.0 / 255.0;
        }
        if (rowDone != nullptr) rowDone(row, context);
        rowFactor += step;
    }
}

// ---- The pipeline's calibration calls ---------------------------------------------

bool read_header(int serial, std::uint16_t* width, std::uint16_t* height) {
    if (!IsValidSerial(serial)) return false;
    // Uses a fresh record, so the cached calibration is neither read nor replaced.
    CalibrationRecord record(serial);
    if (!ReadCalibrationHeader(record)) return false;
    if (width != nullptr) *width = record.width;
    if (height != nullptr) *height = record.height;
    return true;
}

bool read_corr(int serial) {
    if (!IsValidSerial(serial)) {
        TraceAtLeast(2, "read_corr: bad s/n %d", serial);
        return false;
    }
    std::unique_ptr<CalibrationRecord>& cached = Cache();
    // A cache hit for the same serial returns without touching the file, so a file changed on disk
    // is not seen until DropCalibration.
    if (cached && cached->serial == serial) return true;
    // The old record is dropped before reading, so a failed read leaves no cached calibration: a
    // good 1234 followed by a failing 5678 leaves CachedCalibration null.
    cached.reset();
    auto record = std::unique_ptr<CalibrationRecord>(new (std::nothrow) CalibrationRecord(serial));
    if (!record || !ReadCalibrationFile(*record)) {
        TraceAtLeast(2, "read_corr: could not read corr file for s/n %d", serial);
        return false;
    }
    cached = std::move(record);
    return true;
}

// True only when a record was cached.
bool DropCalibration() {
    std::unique_ptr<CalibrationRecord>& cached = Cache();
    const bool had = cached != nullptr;
    cached.reset();
    return had;
}

}  // namespace ovxgrab

std::uint8_t OVX_get_calibration_file(int serial, char* path, int size) {
    using namespace ovxgrab;
    return Guarded<std::uint8_t>(0, [&]() -> std::uint8_t {
        if (path == nullptr || size < 1 || !IsValidSerial(serial)) return 0;
        CalibrationRecord record(serial);
        if (!FindCalibrationFile(record)) return 0;
        record.Close();
        std::string directory = record.directory;
        // One trailing backslash is removed before joining, so ".\\" gives ".\ST1234.COR"; a
        // trailing '/' is kept.
        if (!directory.empty() && directory.back() == '\\') directory.pop_back();
        const std::string full = directory + "\\" + record.fileName;
        // The path is zero-filled and at most size − 1 bytes copied, so it is always terminated:
        // size 10 keeps the first 9 characters.
        std::memset(path, 0, static_cast<std::size_t>(size));
        std::memcpy(path, full.data(), std::min(full.size(), static_cast<std::size_t>(size - 1)));
        return 1;
    });
}
