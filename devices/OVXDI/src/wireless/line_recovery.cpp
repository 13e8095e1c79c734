/*
 * Counts and repairs the marked lines of a wireless transfer in place. RecoverLines counts the
 * marks first. Method 2 subtracts a reference dark level and blanks image-damaged lines; method 1
 * corrects dark-only lines and then interpolates image-damaged ones from their nearest good
 * neighbours. FindBridge is the neighbour search shared by InterpolateLine and EstimateLineDark,
 * and its integer weights give exact results for equal neighbours. In method 1, sample 0 keeps its
 * marks, so a line already repaired is never used as a source for the next.
 */
#include "wireless/line_recovery.h"

#include "core/library.h"

#include <settings/settings_keys.h>

#include <algorithm>
#include <cstdio>

namespace ovxdi {

namespace {

// Lines are H samples apart. Both factors are widened to size_t before multiplying, so a large W x
// H does not overflow int.
std::uint16_t* Line(std::uint16_t* transfer, int line, int H) {
    return transfer + static_cast<std::size_t>(line) * static_cast<std::size_t>(H);
}
const std::uint16_t* Line(const std::uint16_t* transfer, int line, int H) {
    return transfer + static_cast<std::size_t>(line) * static_cast<std::size_t>(H);
}

// Only the two mark bits of sample 0 count here; its other bits are ignored.
std::uint16_t Marks(const std::uint16_t* transfer, int line, int H) {
    return Line(transfer, line, H)[0] & (kImageMark | kDarkMark);
}

// The good lines around a damaged one and their weights. The weights are
// kept as fractions over a common denominator so that interpolating between
// equal lines gives back exactly their value: the weight of the line before
// is (after - L) / gap, of the line after (L - before) / gap; a lone
// neighbour weighs 1.
struct Bridge {
    // -1 means no usable line was found on that side. The denominator stays 1 when only one side
    // is found, so the lone neighbour's weight of 1 copies it unchanged.
    int before = -1, after = -1;
    std::int64_t weightBefore = 0, weightAfter = 0, denominator = 1;
    bool bridged = false;
};

// rejected: the marks that disqualify a neighbour.
Bridge FindBridge(const std::uint16_t* transfer, int line, int H, int W, std::uint16_t rejected, int range) {
    Bridge bridge;
    for (int n = line - 1; n >= 0; --n)
        if (!(Marks(transfer, n, H) & rejected)) {
            bridge.before = n;
            break;
        }
    for (int n = line + 1; n < W; ++n)
        if (!(Marks(transfer, n, H) & rejected)) {
            bridge.after = n;
            break;
        }
    if (bridge.before >= 0 && bridge.after >= 0) {
        const int gap = bridge.after - bridge.before;
        bridge.bridged = gap <= range;
        bridge.denominator = gap;
        bridge.weightBefore = bridge.after - line;
        bridge.weightAfter = line - bridge.before;
    } else if (bridge.before >= 0) {
        // With only a line before, it is bridged when the distance from that line to the end stays
        // within range. For example, W 10 and before 7 give 3 <= 7.
        bridge.bridged = W - bridge.before <= range;
        bridge.weightBefore = 1;
    } else if (bridge.after >= 0) {
        // With only a line after, its index is its distance from the start. With neither side
        // found, bridged stays false.
        bridge.bridged = bridge.after <= range;
        bridge.weightAfter = 1;
    }
    return bridge;
}

std::int64_t MeanOfLine(const std::uint16_t* transfer, int line, int H) {
    // Sample 0 holds the marks, so the mean runs over samples 1 to H - 1 and divides by H - 1;
    // callers keep H >= 2.
    const std::uint16_t* samples = Line(transfer, line, H);
    std::int64_t sum = 0;
    for (int s = 1; s < H; ++s) sum += samples[s];
    return sum / (H - 1);
}

void FillSamples(std::uint16_t* line, int from, int to, std::uint16_t value) {
    // An empty or reversed range writes nothing, so a visible mark of 1 leaves the line untouched.
    if (from < to) std::fill(line + from, line + to, value);
}

// Recovery_Mark as the number of leading samples that show a repair,
// counting sample 0: at least 1 (no visible mark), at most H.
int VisibleMark(int mark, int H) { return std::clamp(mark, 1, H); }

RecoveryCounts CountLines(const std::uint16_t* transfer, int W, int H) {
    RecoveryCounts counts;
    // A line with both marks counts once in bad, but once each in image and dark.
    for (int n = 0; n < W; ++n) {
        const std::uint16_t marks = Marks(transfer, n, H);
        if (!marks) continue;
        ++counts.bad;
        if (marks & kImageMark) ++counts.image;
        if (marks & kDarkMark) ++counts.dark;
    }
    return counts;
}

// Dark subtraction of the whole line and blanking of image-damaged lines.
void SubtractAndBlank(std::uint16_t* transfer, int W, int H, const RecoveryCounts& counts) {
    // The reference samples follow the W lines, so they start where line W would.
    const std::uint16_t* reference = Line(transfer, W, H);
    // The dark level is used only when some, but fewer than W - 1, lines carry the dark mark;
    // otherwise it stays 0 and nothing is subtracted. All 2 x H reference samples are averaged.
    const int dark = counts.dark > 0 && counts.dark < W - 1 ? ReferenceLevel(reference, 2 * H) : 0;
    for (int n = 0; n < W; ++n) {
        std::uint16_t* samples = Line(transfer, n, H);
        // The marks are read before the subtraction changes sample 0, so a line with both marks is
        // still blanked.
        const std::uint16_t marks = samples[0] & (kImageMark | kDarkMark);
        if ((marks & kDarkMark) && dark > 0)
            for (int s = 0; s < H; ++s) samples[s] = samples[s] > dark ? static_cast<std::uint16_t>(samples[s] - dark) : 0;
        // Image-damaged lines turn white entirely, sample 0 included.
        if (marks & kImageMark) FillSamples(samples, 0, H, kWhiteSample);
    }
}

// Dark correction of dark-only lines, then interpolation of image-damaged ones.
void CorrectAndInterpolate(std::uint16_t* transfer, int W, int H, const RecoveryOptions& options,
                           RecoveryCounts& counts) {
    const int mark = VisibleMark(options.mark, H);
    if (counts.dark > 0 && counts.dark < W - 1) {
        // Unlike SubtractAndBlank, only the first H reference samples set this level.
        const int reference = ReferenceLevel(Line(transfer, W, H), H);
        for (int n = 0; n < W; ++n) {
            std::uint16_t* samples = Line(transfer, n, H);
            // Only lines with the dark mark and without the image mark are handled here; lines
            // with both marks are left to interpolation.
            if ((samples[0] & (kImageMark | kDarkMark)) != kDarkMark) continue;
            int offset;
            switch (options.darkMethod) {
            case 0: offset = 0; break;
            case 1:
                offset = 0;
                // The line is sent on to interpolation. counts.image grows, so the interpolation
                // pass below is not skipped.
                samples[0] |= kImageMark;
                ++counts.image;
                break;
            case 2: offset = reference; break;
            default: {
                const int estimate = EstimateLineDark(transfer, n, H, W, options.darkRange);
                offset = estimate == -1 ? reference : estimate;
                break;
            }
            }
            // Sample 0 keeps its marks, and results below 0 are clamped instead of wrapping.
            for (int s = 1; s < H; ++s)
                samples[s] = static_cast<std::uint16_t>(std::max(0, static_cast<int>(samples[s]) - offset));
            FillSamples(samples, 1, mark, 0);
        }
    }
    // The dark pass runs first because dark-only lines lack the image mark and can serve as
    // interpolation sources; they are corrected before that happens.
    if (counts.image == 0) return;
    for (int n = 0; n < W; ++n) {
        std::uint16_t* samples = Line(transfer, n, H);
        // Repaired lines keep their image mark in sample 0, so later lines in this loop never
        // interpolate from them.
        if (!(samples[0] & kImageMark)) continue;
        if (InterpolateLine(transfer, n, H, W, options.range)) ++counts.repaired;
        // The visible mark is written even when interpolation failed and the line is already
        // white.
        FillSamples(samples, 1, mark, kWhiteSample);
    }
}

}  // namespace

bool WirelessBlockFits(const AcquisitionParams& params) {
    if (params.width < 1 || params.height < 2) return false;
    // The 64-bit product cannot overflow. For example, 640 x 480 needs a bufferLength of 614400.
    return params.bufferLength == 2ull * params.width * params.height;
}

std::size_t WirelessTransferBytes(const AcquisitionParams& params) {
    // For example, H 480 adds 1920 bytes for the 2 x H 16-bit reference samples.
    return static_cast<std::size_t>(params.bufferLength) + 4u * static_cast<std::size_t>(params.height);
}

RecoveryOptions ReadRecoveryOptions() {
    namespace keys = SettingsKeys::OvxDi;
    const RecoveryOptions defaults;
    RecoveryOptions options;
    options.method = GetSettingInt(keys::Recovery_Method, defaults.method, keys::kCategory);
    options.mark = GetSettingInt(keys::Recovery_Mark, defaults.mark, keys::kCategory);
    options.darkMethod = GetSettingInt(keys::Dark_Method, defaults.darkMethod, keys::kCategory);
    options.range = GetSettingInt(keys::Recovery_Range, defaults.range, keys::kCategory);
    options.darkRange = GetSettingInt(keys::Recovery_Dark_Range, defaults.darkRange, keys::kCategory);
    return options;
}

int ReferenceLevel(const std::uint16_t* reference, int count) {
    if (count < 1) return 0;
    std::uint64_t sum = 0;
    // Each sample loses its low four bits before summing, so the result is a multiple of 16.
    // Samples 100 and 120 give (6 + 7) / 2 = 6, and 6 x 16 = 96.
    for (int i = 0; i < count; ++i) sum += reference[i] / 16u;
    return static_cast<int>(sum / static_cast<std::uint64_t>(count) * 16u);
}

RecoveryCounts RecoverLines(std::uint16_t* transfer, int W, int H, const RecoveryOptions& options) {
    // Returns empty counts for a null transfer or for sizes that MeanOfLine could not divide by.
    if (!transfer || W < 1 || H < 2) return {};
    RecoveryCounts counts = CountLines(transfer, W, H);
    if (counts.bad == 0) return counts;
    // Any method other than 1 or 2 only counts lines and leaves the transfer unchanged.
    if (options.method == 2) SubtractAndBlank(transfer, W, H, counts);
    else if (options.method == 1) CorrectAndInterpolate(transfer, W, H, options, counts);
    return counts;
}

std::string RecoverySummary(const RecoveryCounts& counts, int method) {
    if (counts.bad == 0) return {};
    // The longest text, with four 11-character ints, is about 91 characters, so it fits the 128
    // bytes.
    char text[128];
    if (method == 1)
        std::snprintf(text, sizeof text, "\nTotal Bad Rows: %d, Image: %d, Dark: %d Recovered: %d\n", counts.bad,
                      counts.image, counts.dark, counts.repaired);
    else
        std::snprintf(text, sizeof text, "\nTotal Bad Rows: %d, Image: %d, Dark: %d\n", counts.bad, counts.image,
                      counts.dark);
    return text;
}

bool InterpolateLine(std::uint16_t* transfer, int line, int H, int W, int range) {
    if (!transfer || H < 2 || line < 0 || line >= W) return false;
    // Only the image mark disqualifies a source, so dark-only lines can feed the interpolation.
    const Bridge bridge = FindBridge(transfer, line, H, W, kImageMark, range);
    std::uint16_t* samples = Line(transfer, line, H);
    if (!bridge.bridged) {
        // An unbridged line turns white in samples 1 to H - 1, while sample 0 keeps the marks.
        FillSamples(samples, 1, H, kWhiteSample);
        return false;
    }
    const std::uint16_t* before = bridge.before >= 0 ? Line(transfer, bridge.before, H) : nullptr;
    const std::uint16_t* after = bridge.after >= 0 ? Line(transfer, bridge.after, H) : nullptr;
    for (int s = 1; s < H; ++s) {
        std::int64_t sum = 0;
        if (before) sum += before[s] * bridge.weightBefore;
        if (after) sum += after[s] * bridge.weightAfter;
        // The weighted mean is computed in 64 bits. Neighbours 1000 and 1300 with weights 1 and 2
        // over 3 give 3600 / 3 = 1200. The result never exceeds the larger neighbour, so the cast
        // keeps it.
        samples[s] = static_cast<std::uint16_t>(sum / bridge.denominator);
    }
    return true;
}

int EstimateLineDark(const std::uint16_t* transfer, int line, int H, int W, int range) {
    if (!transfer || H < 2 || line < 0 || line >= W) return -1;
    // Neighbours must carry neither mark, since a dark-marked line's own level is wrong.
    const Bridge bridge = FindBridge(transfer, line, H, W, kImageMark | kDarkMark, range);
    if (!bridge.bridged) return -1;
    std::int64_t neighbours = 0;
    // Example: neighbour means 1000 and 1030 with weights 1 and 2 give 3060; a line mean of 1200
    // gives (3600 - 3060) / 3 = 180.
    if (bridge.before >= 0) neighbours += MeanOfLine(transfer, bridge.before, H) * bridge.weightBefore;
    if (bridge.after >= 0) neighbours += MeanOfLine(transfer, bridge.after, H) * bridge.weightAfter;
    // Truncated toward zero as a whole; what stays below 1 is no offset.
    const std::int64_t estimate = (MeanOfLine(transfer, line, H) * bridge.denominator - neighbours) / bridge.denominator;
    return estimate < 1 ? 0 : static_cast<int>(estimate);
}

}  // namespace ovxdi
