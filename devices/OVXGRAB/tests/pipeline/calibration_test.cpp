// Reading calibration files: field forms, limits, hostile counts, trailers
// cut anywhere, "sine.lut", the search path and the exports that name a file.
#include "pipeline_fixture.h"
#include "reference_model.h"

#include <settings/settings_accessor.h>
#include <win/registry.h>

#include <numeric>

namespace {

using namespace pipeline_test;
using ovxgrab::CachedCalibration;
using ovxgrab::CalibrationRecord;
using ovxgrab::testing::CalibrationFile;
using ovxgrab::testing::ColumnField;

// The serial forms the file name ST1234.COR that the search-path expectations below spell out in
// full.
constexpr int kSerial = 1234;

// Builds a file with one gain entry per pixel and nothing else. For depth 8 each entry is masked
// to a byte, e.g. i = 7 gives 259 & 0xFF = 3. Otherwise entries are 0x8000 + i * 91, e.g. i = 2
// gives 0x80B6, so neighbouring entries differ and a misaligned table is caught.
CalibrationFile SmallFile(std::uint16_t width, std::uint16_t height, std::uint8_t depth = 16) {
    CalibrationFile f;
    f.width = width;
    f.height = height;
    f.depth = depth;
    f.gain.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < f.gain.size(); ++i)
        f.gain[i] = static_cast<std::uint16_t>(depth == 8 ? (i * 37) & 0xFF : 0x8000 + i * 91);
    return f;
}

// Linear positions y * width + x of every pixel in column x, top to bottom. For example, x = 7,
// width 10 and height 4 give 7, 17, 27, 37.
std::vector<std::uint32_t> ColumnPositions(int x, int width, int height) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < height; ++y) out.push_back(static_cast<std::uint32_t>(y * width + x));
    return out;
}

// Takes its argument by value and returns it sorted. This lets expectations be written in any
// order and still compared with the record's sorted pixel list.
std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class CalibrationTest : public PipelineTest {
protected:
    // Writes the file for kSerial and reads it. If the read fails, it returns a static empty
    // record instead of dereferencing null, so the test reports the failed expectations and goes
    // on. The reference points at the cached record, so it stays meaningful only until the cache
    // is dropped or refilled.
    const CalibrationRecord& Read(const CalibrationFile& file) {
        EXPECT_TRUE(WriteCalibration(kSerial, file));
        EXPECT_TRUE(ovxgrab::read_corr(kSerial));
        static CalibrationRecord empty(0);
        return CachedCalibration() ? *CachedCalibration() : empty;
    }
};

// The list form announces three columns. Each column is expanded into its 4 pixel positions,
// giving 12 in all, and the column list itself ends up empty.
TEST_F(CalibrationTest, ColumnListOf0x8003GivesThreeColumns) {
    CalibrationFile f = SmallFile(10, 4);
    f.badColumns = {7, 1, 4};
    f.columnField = ColumnField::kList;
    const CalibrationRecord& r = Read(f);
    EXPECT_EQ(r.width, 10);
    EXPECT_EQ(r.height, 4);
    EXPECT_EQ(r.gain16, f.gain);
    std::vector<std::uint32_t> expected = ColumnPositions(7, 10, 4);
    for (int x : {1, 4}) {
        auto more = ColumnPositions(x, 10, 4);
        expected.insert(expected.end(), more.begin(), more.end());
    }
    EXPECT_EQ(r.badPixels, Sorted(expected));
    EXPECT_TRUE(r.badColumns.empty());
}

// In the single form the field holds column 5 itself, so no list follows it. The column becomes
// positions 5, 15 and 25.
TEST_F(CalibrationTest, SingleColumnFieldReadsNoList) {
    CalibrationFile f = SmallFile(10, 3);
    f.badColumns = {5};
    f.columnField = ColumnField::kSingle;
    const CalibrationRecord& r = Read(f);
    EXPECT_EQ(r.gain16, f.gain);  // the gain table starts right at offset 20
    EXPECT_EQ(r.badPixels, ColumnPositions(5, 10, 3));
}

// Depth 12 or 16 means two-byte gain entries right after the column field;
// any other depth one-byte entries after the skipped block.
TEST_F(CalibrationTest, DepthDecidesTheEntrySize) {
    // The cache is dropped on every pass because a second read_corr of the same serial returns the
    // cached record unread. Without the drop, each depth would see the first depth's record.
    for (std::uint8_t depth : {8, 10, 12, 16, 0}) {
        SCOPED_TRACE(static_cast<int>(depth));
        ovxgrab::DropCalibration();
        CalibrationFile f = SmallFile(3, 2, depth);
        for (std::size_t i = 0; i < f.gain.size(); ++i)
            f.gain[i] = static_cast<std::uint16_t>(ovxgrab::testing::WideGain(depth) ? 0x1111 * (i + 1) : 40 + i);
        const CalibrationRecord& r = Read(f);
        EXPECT_EQ(r.depth, depth);
        EXPECT_EQ(r.wideGain, ovxgrab::testing::WideGain(depth));
        if (r.wideGain)
            EXPECT_EQ(r.gain16, f.gain);
        else
            EXPECT_EQ(r.gain8, std::vector<std::uint8_t>(f.gain.begin(), f.gain.end()));
    }
}

// Rows 10 and 700 of width 1000 give 2000 positions. Column 999 of height 1300 gives 1300 more,
// and pixel 5 adds one. None of these overlap, so the total is exactly 3301.
TEST_F(CalibrationTest, RowsAndColumnsMoveIntoThePixelList) {
    CalibrationFile f;
    f.width = 1000;
    f.height = 1300;
    f.badRows = {10, 700};
    f.badColumns = {999};
    f.badPixels = {5};
    const CalibrationRecord& r = Read(f);
    EXPECT_EQ(r.badPixels.size(), 1u + 2000u + 1300u);
    EXPECT_TRUE(r.badRows.empty());
    EXPECT_TRUE(r.badColumns.empty());
    EXPECT_TRUE(std::is_sorted(r.badPixels.begin(), r.badPixels.end()));
    EXPECT_EQ(r.trailerWord, 0);
}

// Whole rows or columns only: the first that does not fit stays in its list,
// and so does every one after it, even one that would fit.
TEST_F(CalibrationTest, LinesThatDoNotFitStayForInterpolation) {
    // Rows are taken in file order. Row 1 fits: 1 + 20000 = 20001 entries. Row 0 would reach
    // 40001, beyond the 32767 entries the list holds, so it stays as a row. Columns 9 and 3 would
    // fit at 2 pixels each but stay as well, and they are reported sorted.
    CalibrationFile f;
    f.width = 20000;
    f.height = 2;
    f.badRows = {1, 0};
    f.badColumns = {9, 3};
    f.badPixels = {7};
    const CalibrationRecord& r = Read(f);
    ASSERT_EQ(r.badPixels.size(), 1u + 20000u);
    EXPECT_EQ(r.badPixels.front(), 7u);
    // Row 1 starts at 1 * 20000. It sorts right after the single pixel 7.
    EXPECT_EQ(r.badPixels[1], 20000u);  // row 1
    EXPECT_EQ(r.badRows, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(r.badColumns, (std::vector<std::uint16_t>{3, 9}));
}

// The raw field value announces the list form with 40 columns. Only the first 32 (63 down to 32)
// are used, and the other 8 entries are skipped so that the gain table is still found where it
// belongs. The expectation also counts 32 of the 40 alternating row entries, 16 of row 0 and 16 of
// row 1.
TEST_F(CalibrationTest, ColumnCountAbove32SkipsTheExtraEntries) {
    CalibrationFile f = SmallFile(64, 2);
    f.columnField = ColumnField::kRaw;
    f.rawColumnField = 0x8000 + 40;
    for (std::uint16_t x = 0; x < 40; ++x) f.badColumns.push_back(static_cast<std::uint16_t>(63 - x));
    f.badRows.assign(40, 1);
    for (std::size_t i = 0; i < 40; ++i) f.badRows[i] = static_cast<std::uint16_t>(i % 2);
    const CalibrationRecord& r = Read(f);
    EXPECT_EQ(r.gain16, f.gain);
    // 32 columns (63 down to 32) of 2 pixels and 32 rows of 64: 64 + 2048.
    EXPECT_EQ(r.badPixels.size(), 32u * 64u + 32u * 2u);
    EXPECT_TRUE(r.badColumns.empty());
    // Duplicates are not merged: position 31 appears once for each copy of row 0 that was kept.
    EXPECT_EQ(std::count(r.badPixels.begin(), r.badPixels.end(), 31u), 16);  // row 0 sixteen times
    EXPECT_EQ(std::count(r.badPixels.begin(), r.badPixels.end(), 32u), 17);  // and column 32 once
}

// The image is 8 x 4, that is 32 pixels. Position 32 is one past the last pixel and is dropped
// along with 0xFFFFFFFF, and row 4 is dropped too. Row 2 becomes positions 16 to 23.
TEST_F(CalibrationTest, EntriesOutsideTheImageAreDropped) {
    CalibrationFile f = SmallFile(8, 4);
    f.badColumns = {8};  // single form, one past the last column
    f.badPixels = {0, 31, 32, 0xFFFFFFFF};
    f.badRows = {4, 2};
    const CalibrationRecord& r = Read(f);
    std::vector<std::uint32_t> expected = {0, 31};
    for (std::uint32_t x = 0; x < 8; ++x) expected.push_back(16 + x);
    EXPECT_EQ(r.badPixels, Sorted(expected));
    EXPECT_TRUE(r.badRows.empty());
    EXPECT_TRUE(r.badColumns.empty());
}

// The file lists 65535 down to 25536. The first 32767 of them, 65535 down to 32769, are kept, and
// after sorting 32769 comes first.
TEST_F(CalibrationTest, BadPixelCountAbove32767KeepsTheFirstPositions) {
    CalibrationFile f = SmallFile(256, 256);
    for (std::uint32_t p = 0; p < 40000; ++p) f.badPixels.push_back(65535 - p);
    f.badRows = {3};
    const CalibrationRecord& r = Read(f);
    ASSERT_EQ(r.badPixels.size(), 32767u);
    EXPECT_EQ(r.badPixels.front(), 65535u - 32766u);
    EXPECT_EQ(r.badPixels.back(), 65535u);
    // Row 3 stays in the row list because the pixel list is already full.
    EXPECT_EQ(r.badRows, (std::vector<std::uint16_t>{3}));  // read after all 40000 entries
}

// One cut: how many trailer bytes survive, the trailer word expected and the expected size of the
// pixel list.
struct TrailerCut {
    std::size_t bytes;
    std::uint16_t trailerWord;
    std::size_t pixels;  // entries of the pixel list (rows of width 4 count 4)
};

class TrailerCuts : public CalibrationTest, public ::testing::WithParamInterface<TrailerCut> {};

// Trailer: word 0x0102, 2 pixels (positions 1 and 2), 1 row (row 2):
// 2 + 2 + 8 + 2 + 2 = 16 bytes.
TEST_P(TrailerCuts, MissingPartsAreEmpty) {
    CalibrationFile f = SmallFile(4, 3);
    f.trailerWord = 0x0102;
    f.badPixels = {1, 2};
    f.badRows = {2};
    f.trailerBytes = GetParam().bytes;
    const CalibrationRecord& r = Read(f);
    EXPECT_EQ(r.gain16, f.gain);
    EXPECT_EQ(r.trailerWord, GetParam().trailerWord);
    EXPECT_EQ(r.badPixels.size(), GetParam().pixels);
}

// Fewer than 2 bytes leave the word unread, and the record then holds 5. At 8 bytes the count and
// one complete position are present, giving 1. At 12 both positions are present, giving 2. Up to
// 15 the row entry is incomplete, so the size stays at 2. At 16 row 2 adds its 4 pixels, giving 6.
INSTANTIATE_TEST_SUITE_P(Cuts, TrailerCuts,
                         ::testing::Values(TrailerCut{0, 5, 0}, TrailerCut{1, 5, 0}, TrailerCut{2, 0x0102, 0},
                                           TrailerCut{3, 0x0102, 0}, TrailerCut{4, 0x0102, 0},
                                           TrailerCut{7, 0x0102, 0}, TrailerCut{8, 0x0102, 1},
                                           TrailerCut{11, 0x0102, 1}, TrailerCut{12, 0x0102, 2},
                                           TrailerCut{13, 0x0102, 2}, TrailerCut{14, 0x0102, 2},
                                           TrailerCut{15, 0x0102, 2}, TrailerCut{16, 0x0102, 6}));

// The header takes 20 bytes and the 12 entries take 2 bytes each. Cutting one byte from that fails
// the read and caches nothing. Serial 78 has no file at all. Serials 0, 0x7FFF and 0xFFFF are
// refused even though their files exist, so DropCalibration finds nothing cached and returns
// false.
TEST_F(CalibrationTest, ShortOrMissingFilesLeaveNothingCached) {
    CalibrationFile f = SmallFile(4, 3);
    std::vector<std::uint8_t> bytes = ovxgrab::testing::BuildCalibrationFile(f);
    bytes.resize(20 + 2 * 12 - 1);  // one byte short of the gain table
    ASSERT_TRUE(ovxgrab::testing::WriteFileBytes("C:\\OVX\\Cal\\ST77.COR", bytes));
    EXPECT_FALSE(ovxgrab::read_corr(77));
    EXPECT_EQ(CachedCalibration(), nullptr);
    EXPECT_FALSE(ovxgrab::read_corr(78));
    for (int serial : {0, 0x7FFF, 0xFFFF}) {
        ASSERT_TRUE(WriteCalibration(serial, f));
        EXPECT_FALSE(ovxgrab::read_corr(serial)) << serial;
    }
    EXPECT_FALSE(ovxgrab::DropCalibration());
}

// Hostile files: every prefix of a file with all its parts, a header that
// announces more than the file holds, and random bytes. The read succeeds
// exactly when the gain table is complete, and never reads or allocates
// beyond what the file holds.
TEST_F(CalibrationTest, HostileFilesFailCleanly) {
    CalibrationFile f = SmallFile(5, 4);
    f.badColumns = {1, 3};
    f.badPixels = {2, 7, 19};
    f.badRows = {0, 3};
    const std::vector<std::uint8_t> whole = ovxgrab::testing::BuildCalibrationFile(f);
    // The image is 5 x 4, so the table ends 20 two-byte entries after its offset. Any prefix at
    // least that long must read, and any shorter one must fail.
    const std::size_t tableEnd = ovxgrab::testing::GainTableOffset(f) + 2 * 20;
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        // Without the drop, once one prefix had been read, every later one would be answered from
        // the cache and never parsed.
        ovxgrab::DropCalibration();
        const std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_TRUE(ovxgrab::testing::WriteFileBytes("C:\\OVX\\Cal\\ST55.COR", prefix));
        EXPECT_EQ(ovxgrab::read_corr(55), length >= tableEnd) << length;
    }

    std::vector<std::uint8_t> bytes = ovxgrab::testing::BuildCalibrationFile(SmallFile(2, 2));
    bytes[10] = bytes[11] = bytes[12] = bytes[13] = 0xFF;
    ASSERT_TRUE(ovxgrab::testing::WriteFileBytes("C:\\OVX\\Cal\\ST56.COR", bytes));
    EXPECT_FALSE(ovxgrab::read_corr(56));

    // A linear congruential generator seeded with a constant gives the same 200 files on every
    // run. Their lengths are round * 7 % 300 bytes, anywhere from 0 to 299.
    std::uint32_t state = 12345;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(round * 7 % 300));
        for (auto& b : noise) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
        // Byte 14 takes 16, a depth that DepthDecidesTheEntrySize shows selects two-byte gain
        // entries.
        if (noise.size() > 14) noise[14] = 16;  // mostly two-byte files, which have no fixed offsets
        ASSERT_TRUE(ovxgrab::testing::WriteFileBytes("C:\\OVX\\Cal\\ST57.COR", noise));
        ovxgrab::DropCalibration();
        // When a random file happens to read, the record must still be consistent. There must be
        // one gain entry per pixel, and every listed pixel, column and row must lie inside the
        // image.
        if (ovxgrab::read_corr(57)) {
            const CalibrationRecord& r = *CachedCalibration();
            const std::size_t n = static_cast<std::size_t>(r.width) * r.height;
            EXPECT_EQ(r.gain16.size(), n);
            for (std::uint32_t p : r.badPixels) EXPECT_LT(p, n);
            for (std::uint16_t x : r.badColumns) EXPECT_LT(x, r.width);
            for (std::uint16_t y : r.badRows) EXPECT_LT(y, r.height);
        }
    }
}

// Reading serial 11 again keeps the same record object. Reading serial 12 replaces it.
// DropCalibration returns true only while a record is cached.
TEST_F(CalibrationTest, CacheHoldsOneSerialUntilDropped) {
    ASSERT_TRUE(WriteCalibration(11, SmallFile(4, 3)));
    ASSERT_TRUE(WriteCalibration(12, SmallFile(5, 3)));
    ASSERT_TRUE(ovxgrab::read_corr(11));
    const CalibrationRecord* first = CachedCalibration();
    ASSERT_TRUE(ovxgrab::read_corr(11));
    EXPECT_EQ(CachedCalibration(), first);  // not read again
    ASSERT_TRUE(ovxgrab::read_corr(12));
    EXPECT_EQ(CachedCalibration()->width, 5);
    EXPECT_TRUE(ovxgrab::DropCalibration());
    EXPECT_EQ(CachedCalibration(), nullptr);
    EXPECT_FALSE(ovxgrab::DropCalibration());
}

// read_header reports the size without filling the cache. It fails for a serial with no file
// (4321) and for 0x7FFF even if a file existed.
TEST_F(CalibrationTest, HeaderGivesTheSensorSize) {
    ASSERT_TRUE(WriteCalibration(kSerial, SmallFile(33, 21)));
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    ASSERT_TRUE(ovxgrab::read_header(kSerial, &width, &height));
    EXPECT_EQ(width, 33);
    EXPECT_EQ(height, 21);
    EXPECT_FALSE(ovxgrab::read_header(4321, &width, &height));
    EXPECT_FALSE(ovxgrab::read_header(0x7FFF, &width, &height));
    EXPECT_EQ(CachedCalibration(), nullptr);
}

// ---- "sine.lut" -----------------------------------------------------------------

TEST_F(CalibrationTest, EightBitFileCreatesTheSineTable) {
    // The table must not exist beforehand, so the read has to create it. An 8-bit gain file causes
    // the 1048576-byte table to be written and also kept in the record.
    ASSERT_FALSE(FileExists("C:\\OVX\\Cal\\sine.lut"));
    CalibrationFile f = SmallFile(6, 5, 8);
    f.badPixels = {3};
    const CalibrationRecord& r = Read(f);
    EXPECT_FALSE(r.wideGain);
    EXPECT_EQ(r.gain8, std::vector<std::uint8_t>(f.gain.begin(), f.gain.end()));
    EXPECT_EQ(r.badPixels, (std::vector<std::uint32_t>{3}));

    const std::vector<std::uint8_t> written = ReadWholeFile("C:\\OVX\\Cal\\sine.lut");
    ASSERT_EQ(written.size(), 1048576u);
    EXPECT_TRUE(std::all_of(written.begin(), written.begin() + 256, [](std::uint8_t b) { return b == 0; }));
    const std::vector<std::uint8_t> expected = reference::SineGainFile();
    EXPECT_TRUE(written == expected);
    ASSERT_TRUE(r.sineTable);
    EXPECT_EQ(std::memcmp(r.sineTable.get(), expected.data(), expected.size()), 0);
}

TEST_F(CalibrationTest, ExistingSineTableIsLoadedAndADamagedOneReplaced) {
    std::vector<std::uint8_t> custom(1048576);
    // The byte values count up from 3 and wrap at 256, so this table cannot match the generated
    // one.
    std::iota(custom.begin(), custom.end(), std::uint8_t{3});
    ASSERT_TRUE(ovxgrab::testing::WriteFileBytes("C:\\OVX\\Cal\\SINE.LUT", custom));
    const CalibrationRecord& r = Read(SmallFile(2, 2, 8));
    ASSERT_TRUE(r.sineTable);
    EXPECT_EQ(std::memcmp(r.sineTable.get(), custom.data(), custom.size()), 0);

    // The drop forces a real re-read. A table of only 1000 bytes is then rejected and overwritten
    // with the generated one.
    ovxgrab::DropCalibration();
    custom.resize(1000);
    ASSERT_TRUE(ovxgrab::testing::WriteFileBytes("C:\\OVX\\Cal\\SINE.LUT", custom));
    ASSERT_TRUE(ovxgrab::read_corr(kSerial));
    EXPECT_TRUE(ReadWholeFile("C:\\OVX\\Cal\\sine.lut") == reference::SineGainFile());
}

// With the calibration directory missing, the file is found only in C:\App. The table is generated
// in memory and written neither there nor elsewhere.
TEST_F(CalibrationTest, SineTableStaysInMemoryWhenItCannotBeWritten) {
    // The file is found through the application directories while the
    // calibration directory does not exist.
    SetPathOption(POPT_DIRECTORY, "C:\\Missing");
    CreateDirectoryA("C:\\App", nullptr);
    host_.directories = {"C:\\App"};
    ASSERT_TRUE(WriteCalibration(kSerial, SmallFile(3, 3, 8), "C:\\App"));
    ASSERT_TRUE(ovxgrab::read_corr(kSerial));
    ASSERT_TRUE(CachedCalibration()->sineTable);
    const std::vector<std::uint8_t> expected = reference::SineGainFile();
    EXPECT_EQ(std::memcmp(CachedCalibration()->sineTable.get(), expected.data(), expected.size()), 0);
    EXPECT_FALSE(FileExists("C:\\App\\sine.lut"));
}

// ---- Search path and the file's name ----------------------------------------------

struct SearchCase {
    // The name becomes the test's name through the lambda passed to INSTANTIATE_TEST_SUITE_P.
    const char* name;
    bool inCalibration;
    bool inCurrent;
    bool inXpath;
    bool inFirstApp;
    bool inSecondApp;
    // This value is the WOPT_SEARCH_DIRS word; 0 leaves only the calibration directory searched.
    int searchDirs;
    const char* expected;  // null: not found
};

class SearchOrder : public CalibrationTest, public ::testing::WithParamInterface<SearchCase> {};

// XPATH and the second application directory carry a trailing backslash. The expected paths have a
// single separator, so a trailing one is not doubled.
TEST_P(SearchOrder, FirstDirectoryHoldingTheFileWins) {
    const SearchCase& c = GetParam();
    for (const char* d : {"C:\\Cur", "C:\\X", "C:\\App1", "C:\\App2"}) CreateDirectoryA(d, nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\Cur"));
    ASSERT_TRUE(SettingsAccessor().WriteString("OVX", "XPATH", "C:\\X\\"));
    host_.directories = {"C:\\App1", "C:\\App2\\"};
    SetWord(WOPT_SEARCH_DIRS, c.searchDirs);
    const CalibrationFile f = SmallFile(2, 2);
    const std::pair<bool, const char*> places[] = {{c.inCalibration, kCalibrationDirectory},
                                                   {c.inCurrent, "C:\\Cur"},
                                                   {c.inXpath, "C:\\X"},
                                                   {c.inFirstApp, "C:\\App1"},
                                                   {c.inSecondApp, "C:\\App2"}};
    for (const auto& [present, directory] : places) {
        if (present) {
            ASSERT_TRUE(WriteCalibration(kSerial, f, directory));
        }
    }

    // 260 bytes are enough for every expected path.
    char path[260];
    const std::uint8_t found = OVX_get_calibration_file(kSerial, path, sizeof path);
    if (c.expected == nullptr) {
        EXPECT_EQ(found, 0);
        EXPECT_FALSE(ovxgrab::read_corr(kSerial));
    } else {
        ASSERT_EQ(found, 1);
        EXPECT_STREQ(path, c.expected);
        EXPECT_TRUE(ovxgrab::read_corr(kSerial));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SearchOrder,
    ::testing::Values(SearchCase{"calibrationFirst", true, true, true, true, true, 1, "C:\\OVX\\Cal\\ST1234.COR"},
                      SearchCase{"thenCurrent", false, true, true, true, true, 1, ".\\ST1234.COR"},
                      SearchCase{"thenXpath", false, false, true, true, true, 1, "C:\\X\\ST1234.COR"},
                      SearchCase{"thenApplications", false, false, false, true, true, 1, "C:\\App1\\ST1234.COR"},
                      SearchCase{"inListOrder", false, false, false, false, true, 1, "C:\\App2\\ST1234.COR"},
                      SearchCase{"onlyCalibrationWithoutSearch", false, true, true, true, true, 0, nullptr},
                      SearchCase{"nowhere", false, false, false, false, false, 1, nullptr}),
    [](const auto& info) { return info.param.name; });

// The library's own host lists the installed applications' directories
// from the registry (an application counts when its Obj folder holds
// OVX.EXE).
TEST_F(CalibrationTest, ApplicationDirectoriesComeFromTheRegistry) {
    // A null host makes the library use its own. With the calibration directory unset, only the
    // registry-derived application directories can supply the file.
    ovxgrab::SetPipelineHost(nullptr);
    SetPathOption(POPT_DIRECTORY, nullptr);
    for (const char* d : {"C:\\Prog", "C:\\Prog\\Obj"}) CreateDirectoryA(d, nullptr);
    ASSERT_TRUE(ovxgrab::testing::WriteFileBytes("C:\\Prog\\Obj\\OVX.EXE", {0x4D, 0x5A}));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tamvik Technologies\\OVX\\Imaging", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char appDir[] = "C:\\Prog";
    // sizeof includes the terminating null, which REG_SZ data normally carries.
    ASSERT_EQ(RegSetValueExA(key, "AppDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(appDir), sizeof appDir),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(WriteCalibration(kSerial, SmallFile(3, 2), "C:\\Prog\\Obj"));
    char path[260];
    ASSERT_EQ(OVX_get_calibration_file(kSerial, path, sizeof path), 1);
    EXPECT_STREQ(path, "C:\\Prog\\Obj\\ST1234.COR");
    EXPECT_TRUE(ovxgrab::read_corr(kSerial));
}

// The path is copied up to size - 1 characters and terminated. With size 10 that is 9 characters,
// and the bytes beyond size stay 'x'.
TEST_F(CalibrationTest, CalibrationFilePathIsCutToTheBuffer) {
    ASSERT_TRUE(WriteCalibration(kSerial, SmallFile(2, 2)));
    char path[16];
    std::memset(path, 'x', sizeof path);
    ASSERT_EQ(OVX_get_calibration_file(kSerial, path, 10), 1);
    EXPECT_STREQ(path, "C:\\OVX\\Ca");  // 9 characters of "C:\OVX\Cal\ST1234.COR"
    EXPECT_EQ(path[10], 'x');             // nothing beyond size
    // A null buffer, a zero size or the refused serial 0xFFFF all return 0. Size 1 still reports
    // the file as found, with an empty string.
    EXPECT_EQ(OVX_get_calibration_file(kSerial, nullptr, 10), 0);
    EXPECT_EQ(OVX_get_calibration_file(kSerial, path, 0), 0);
    EXPECT_EQ(OVX_get_calibration_file(0xFFFF, path, 10), 0);
    ASSERT_EQ(OVX_get_calibration_file(kSerial, path, 1), 1);
    EXPECT_STREQ(path, "");
}

// With no calibration directory and searching turned off, no place is searched at all. The file
// that was just written is therefore not found.
TEST_F(CalibrationTest, UnsetCalibrationDirectoryIsSkipped) {
    SetPathOption(POPT_DIRECTORY, nullptr);
    SetWord(WOPT_SEARCH_DIRS, 0);
    ASSERT_TRUE(WriteCalibration(kSerial, SmallFile(2, 2)));
    char path[64];
    EXPECT_EQ(OVX_get_calibration_file(kSerial, path, sizeof path), 0);
}

}  // namespace
