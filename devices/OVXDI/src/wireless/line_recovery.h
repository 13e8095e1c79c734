#pragma once
// The wireless image transfer and the repair of the lines the radio link
// lost or damaged.
//
// For a W x H image the base station sends B + 4 x H bytes (B = 2 x W x H):
// W lines of H samples (one line per image column), then 2 x H reference
// samples taken without exposure. Sample 0 of each line carries the line's
// marks in its two low bits: the image mark (the line's picture is damaged)
// and the dark mark (its dark level is wrong). The repair works in place on
// the transfer, before the transposing copy.

#include <ovxdi/acquisition_params.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ovxdi {

inline constexpr std::uint16_t kImageMark = 1;
inline constexpr std::uint16_t kDarkMark = 2;
inline constexpr std::uint16_t kWhiteSample = 0xFFFF;

// Whether a parameter block describes a wireless image its buffer holds
// exactly: W >= 1, H >= 2 and B = 2 x W x H. Anything else would overflow
// the caller's buffer in the copy or divide by H - 1 in the repair.
bool WirelessBlockFits(const AcquisitionParams& params);

// Bytes of the transfer for a block that fits: B + 4 x H.
std::size_t WirelessTransferBytes(const AcquisitionParams& params);

// The settings of category "OVXDI" that choose and shape the repair.
struct RecoveryOptions {
    int method = 1;      // Recovery_Method: 2 dark subtraction and blanking, 1 interpolation, else count only
    int mark = 2;        // Recovery_Mark: leading samples of a repaired line that show it (below 2: none)
    int darkMethod = 3;  // Dark_Method: 0 none, 1 as image-damaged, 2 reference level, else neighbour estimate
    int range = 7;       // Recovery_Range: widest gap between good lines that may be bridged
    int darkRange = 25;  // Recovery_Dark_Range: the same for the dark estimate
};

// Reads the five settings (defaults above when unset).
RecoveryOptions ReadRecoveryOptions();

struct RecoveryCounts {
    int bad = 0;       // lines with either mark
    int image = 0;     // image-damaged lines, with those the dark pass sent to interpolation
    int dark = 0;      // dark-marked lines
    int repaired = 0;  // lines interpolation bridged (interpolation only)
};

// Mean of count reference samples, each first divided by 16: the sum of
// sample / 16 over count, times 16 (integer arithmetic). 0 for count < 1.
int ReferenceLevel(const std::uint16_t* reference, int count);

// Counts the marked lines of a transfer of W lines of H samples (followed
// by its 2 x H reference samples) and repairs them by options.method.
// Nothing is changed for W < 1 or H < 2.
RecoveryCounts RecoverLines(std::uint16_t* transfer, int W, int H, const RecoveryOptions& options);

// The log line of a repair: empty without bad lines; method 1 adds the
// repaired count.
std::string RecoverySummary(const RecoveryCounts& counts, int method);

// Fills samples 1 to H - 1 of line `line` from the nearest lines on either
// side without the image mark, weighted by distance, when their gap (or the
// distance to the edge past the only one) is at most range: true. Else the
// samples become white: false.
bool InterpolateLine(std::uint16_t* transfer, int line, int H, int W, int range);

// The dark offset of line `line` estimated from the nearest lines on either
// side carrying neither mark (bridged as InterpolateLine, within range):
// its mean over samples 1 to H - 1 less the weighted means of the
// neighbours, truncated, 0 when below 1; -1 when no neighbours bridge it.
int EstimateLineDark(const std::uint16_t* transfer, int line, int H, int W, int range);

}  // namespace ovxdi
