#include "ovx/imaging/yiq_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "ovx/imaging/pixel_block.h"

namespace ovx::imaging {

namespace {

// Guards g_folder, which SetTableCacheFolder writes and LoadTables reads through TableCacheFolder.
std::mutex g_folderMutex;
std::string g_folder;

// Coefficients in units of 1/10000: every one has at most four decimals, so
// trunc(c × j × 65536) is formed exactly in integers.
constexpr int64_t kForward[9] = {1144, 5866, 2989, -3218, -2741, 5959, 3113, -5227, 2113};
constexpr int64_t kInverse[3][3] = {{10000, -11053, 17020},
                                    {10000, -2717, -6485},
                                    {10000, 9562, 6210}};

// Returns coefficient × j in 16.16 fixed point, with the product formed in 64 bits before the
// divide. Example: Fixed(1144, 128) = 1144 × 128 × 65536 / 10000 = 959656, and Fixed(-3218, 1) =
// -21089.48…, which becomes -21089.
int32_t Fixed(int64_t coefficient, int64_t j) {
    // Integer division truncates toward zero, as the table wants.
    return static_cast<int32_t>(coefficient * j * 65536 / 10000);
}

// Serialises each value as four bytes, lowest first. The unsigned cast keeps the two's-complement
// bits of negatives, so -21089 becomes 9F AD FF FF.
std::vector<uint8_t> LittleEndian(const int32_t* values, std::size_t count) {
    std::vector<uint8_t> out(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<uint32_t>(values[i]);
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    return out;
}

// True when the file is a regular file (not a link) holding exactly bytes.
// Opened without waiting: a FIFO under the name would wait for a writer.
bool FileEquals(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // One byte more than expected is requested, so a longer file fills got and fails the size
    // check instead of passing as a prefix match.
    std::vector<uint8_t> got(bytes.size() + 1);
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, got.data() + total, got.size() - total);
        // An interrupted read is retried; zero means end of file, and a negative result ends the
        // loop with a short total.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
        if (total == got.size()) break;
    }
    ::close(fd);
    return total == bytes.size() && std::memcmp(got.data(), bytes.data(), total) == 0;
}

// Writes the file through a new temporary file in the same folder and a
// rename, which replaces a planted link instead of following it.
bool WriteReplacing(const std::string& folder, const std::string& path,
                    const std::vector<uint8_t>& bytes) {
    // mkstemp replaces the six X's with a unique name and creates the file exclusively, so nothing
    // already present is opened.
    std::string pattern = folder + "/.lut-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // mkstemp creates the file readable by the owner only, so the mode is widened before the
    // rename. fsync puts the bytes on disk before the name points at them.
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // close runs even after an earlier failure, and its own failure also counts.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
    // On any failure the temporary file is removed and whatever stood at path is left as it was.
    if (!ok) ::unlink(name.data());
    return ok;
}

}  // namespace

void SetTableCacheFolder(const std::string& hostFolder) {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_folder = hostFolder;
}

std::string TableCacheFolder() {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    return g_folder;
}

const std::array<int32_t, YiqConverter::kRgbToYiqEntries>& YiqConverter::RgbToYiqTable() {
    static const auto table = [] {
        std::array<int32_t, kRgbToYiqEntries> t{};
        for (int k = 0; k < 9; ++k)
            for (int j = 0; j < 256; ++j) t[static_cast<std::size_t>(k * 256 + j)] = Fixed(kForward[k], j);
        return t;
    }();
    return table;
}

const std::array<int32_t, YiqConverter::kYiqToRgbEntries>& YiqConverter::YiqToRgbTable() {
    static const auto table = [] {
        std::array<int32_t, kYiqToRgbEntries> t{};
        for (int b = 0; b < 3; ++b) {
            int32_t* block = t.data() + b * 830;
            for (int j = 0; j < 256; ++j) block[j] = Fixed(kInverse[b][0], j);
            for (int j = 0; j <= kIMax; ++j) block[256 + j] = Fixed(kInverse[b][1], j - kIOffset);
            for (int j = 0; j <= kQMax; ++j) block[561 + j] = Fixed(kInverse[b][2], j - kQOffset);
        }
        return t;
    }();
    return table;
}

// The result of LoadTables is ignored: without a folder, or when a write fails, the in-memory
// tables still serve every conversion.
YiqConverter::YiqConverter(int16_t bytesPerPixel) : bytesPerPixel_(bytesPerPixel) {
    LoadTables();
}

YiqConverter::~YiqConverter() {
    // Cleared first because FreePlanes does nothing while buffers are kept.
    keepBuffers_ = false;
    FreePlanes();
}

// Returns false only when no folder is set. Otherwise each file is compared byte for byte with the
// serialised table and rewritten when it differs, and a failed write still returns true.
bool YiqConverter::LoadTables() {
    const std::string folder = TableCacheFolder();
    if (folder.empty()) return false;
    const auto& forward = RgbToYiqTable();
    const auto& inverse = YiqToRgbTable();
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"rgbtoyiq.lut", LittleEndian(forward.data(), forward.size())},
        {"yiqtorgb.lut", LittleEndian(inverse.data(), inverse.size())},
    };
    for (const auto& [name, bytes] : files) {
        const std::string path = folder + "/" + name;
        if (!FileEquals(path, bytes)) WriteReplacing(folder, path, bytes);
    }
    return true;
}

bool YiqConverter::AllocPlanes(int32_t count) {
    if (count <= 0) return false;
    // Existing planes at least as large as count are reused as they are.
    if (y_ != nullptr && planeCount_ >= count) return true;
    // FreePlanes returns early while buffers are kept, so the flag is dropped around each release
    // and restored afterwards.
    const bool keep = keepBuffers_;
    keepBuffers_ = false;
    FreePlanes();
    keepBuffers_ = keep;
    const auto n = static_cast<std::size_t>(count);
    y_ = AllocSamples<uint8_t>(n);
    i_ = AllocSamples<uint16_t>(n);
    q_ = AllocSamples<uint16_t>(n);
    if (y_ == nullptr || i_ == nullptr || q_ == nullptr) {
        keepBuffers_ = false;
        FreePlanes();
        keepBuffers_ = keep;
        return false;
    }
    // planeCount_ is set only after all three allocations succeed; after a failure the release
    // above has left it at 0.
    planeCount_ = count;
    return true;
}

void YiqConverter::FreePlanes() {
    if (keepBuffers_) return;
    FreePixelBlock(y_);
    FreePixelBlock(i_);
    FreePixelBlock(q_);
    y_ = nullptr;
    i_ = q_ = nullptr;
    planeCount_ = 0;
}

// Returns the previous setting; turning keeping off releases any planes held.
bool YiqConverter::SetKeepBuffers(bool keep) {
    const bool old = keepBuffers_;
    keepBuffers_ = keep;
    if (old && !keep) FreePlanes();
    return old;
}

// Does nothing unless buffers are kept; in that case the planes outlive YiqToRgb and serve later
// calls with the same or a smaller count.
void YiqConverter::PreallocPlanes(int32_t count) {
    if (keepBuffers_) AllocPlanes(count);
}

bool YiqConverter::RgbToYiq(const uint8_t* pixels, int32_t count) {
    if (pixels == nullptr || !AllocPlanes(count)) return false;
    const int32_t* t = RgbToYiqTable().data();
    // Pixels lie bytesPerPixel_ bytes apart and only their first three bytes are read, so any
    // further bytes are skipped.
    const std::size_t step = static_cast<std::size_t>(bytesPerPixel_);
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* p = pixels + static_cast<std::size_t>(k) * step;
        // Example: pixel (100, 150, 200) gives 749731 + 5766512 + 3917742 = 10433985 for Y, and
        // 10433985 >> 16 = 159.
        const int32_t sY = t[p[0]] + t[256 + p[1]] + t[512 + p[2]];
        const int32_t sI = t[768 + p[0]] + t[1024 + p[1]] + t[1280 + p[2]];
        const int32_t sQ = t[1536 + p[0]] + t[1792 + p[1]] + t[2048 + p[2]];
        const int32_t yy = sY <= 0 ? 0 : std::min(255, sY >> 16);
        // I and Q index the inverse tables: kept inside their sections.
        const int32_t ii = std::clamp((sI >> 16) + kIOffset, 0, kIMax);
        const int32_t qq = std::clamp((sQ >> 16) + kQOffset, 0, kQMax);
        y_[k] = static_cast<uint8_t>(yy);
        i_[k] = static_cast<uint16_t>(ii);
        q_[k] = static_cast<uint16_t>(qq);
    }
    return true;
}

bool YiqConverter::YiqToRgb(uint8_t* destination, const uint8_t* y, int32_t count) {
    // An invalid pointer, a negative count or a count beyond the planes from RgbToYiq fails, and
    // the planes are also released unless kept.
    if (destination == nullptr || y == nullptr || i_ == nullptr || q_ == nullptr ||
        count > planeCount_ || count < 0) {
        FreePlanes();
        return false;
    }
    const int32_t* t = YiqToRgbTable().data();
    const std::size_t step = static_cast<std::size_t>(bytesPerPixel_);
    for (int32_t k = 0; k < count; ++k) {
        uint8_t* out = destination + static_cast<std::size_t>(k) * step;
        // Bounded again so each index stays inside its section of the block, whatever the planes
        // hold.
        const int32_t ii = std::min<int32_t>(i_[k], kIMax);
        const int32_t qq = std::min<int32_t>(q_[k], kQMax);
        for (int b = 0; b < 3; ++b) {
            const int32_t* block = t + b * 830;
            const int32_t s = block[y[k]] + block[256 + ii] + block[561 + qq];
            out[b] = static_cast<uint8_t>(s <= 0 ? 0 : std::min(255, s >> 16));
        }
    }
    // Success also releases the planes, so each YiqToRgb needs a fresh RgbToYiq unless buffers are
    // kept.
    FreePlanes();
    return true;
}

}  // namespace ovx::imaging
