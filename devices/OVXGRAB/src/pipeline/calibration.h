#pragma once
// The calibration of one sensor as the library keeps it: the size, the gain
// table and the defect lists of its file "ST<serial>.COR", and the one record
// the library caches between takes.

#include <win/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovxgrab {

// The defect lists hold at most this many columns and rows, and the pixel
// list (file positions plus the rows and columns moved into it) at most
// kMaxDefectPixels entries.
inline constexpr std::size_t kMaxDefectLines = 32;
inline constexpr std::size_t kMaxDefectPixels = 32767;

// "sine.lut": 4096 rows of 256 bytes.
inline constexpr std::size_t kSineRows = 4096;
inline constexpr std::size_t kSineColumns = 256;
inline constexpr std::size_t kSineTableBytes = kSineRows * kSineColumns;

// The trailer word of a file that ends right after its gain table.
inline constexpr std::uint16_t kMissingTrailerWord = 5;

struct CalibrationRecord {
    explicit CalibrationRecord(int serial);
    ~CalibrationRecord();
    CalibrationRecord(const CalibrationRecord&) = delete;
    CalibrationRecord& operator=(const CalibrationRecord&) = delete;

    // Closes the file when open.
    void Close();
    // Frees what a read left (the file name, serial and directory stay).
    void Clear();

    int serial;
    std::string fileName;   // "ST<serial>.COR"
    std::string directory;  // where the file was found
    HANDLE file;            // open only while reading

    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 0;
    bool wideGain = false;
    // One of the two holds width × height entries after a read.
    std::vector<std::uint16_t> gain16;
    std::vector<std::uint8_t> gain8;
    // Loaded (or computed) for one-byte gain files only.
    std::unique_ptr<std::uint8_t[]> sineTable;

    // After loading: the columns and rows that did not fit into the pixel
    // list, ascending; the pixel list ascending.
    std::vector<std::uint16_t> badColumns;
    std::vector<std::uint16_t> badRows;
    std::vector<std::uint32_t> badPixels;
    std::uint16_t trailerWord = kMissingTrailerWord;

    bool HasGainTable() const { return !gain16.empty() || !gain8.empty(); }
};

// Opens the record's file from the calibration search path (the calibration
// directory; with the search option also ".\", the setting XPATH and the
// application directories). True when open (at once when already open).
bool FindCalibrationFile(CalibrationRecord& record);
// Finds the file and reads width and height; the file is closed again.
bool ReadCalibrationHeader(CalibrationRecord& record);
// Reads the whole file into the record and closes it.
bool ReadCalibrationFile(CalibrationRecord& record);

// The cached record, or null.
const CalibrationRecord* CachedCalibration();

// Computes "sine.lut" into out (kSineTableBytes), row by row; each row is
// handed to rowDone (when given) right after it is computed.
void ComputeSineGainTable(std::uint8_t* out, void (*rowDone)(const std::uint8_t* row, void* context) = nullptr,
                          void* context = nullptr);

}  // namespace ovxgrab
