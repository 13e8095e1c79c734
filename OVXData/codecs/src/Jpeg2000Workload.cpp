#include "Jpeg2000Workload.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Marker codes, and the segments the decoder reads in the main header and
// in tile-part headers (every other marker it knows is refused there).
enum Marker : std::uint32_t {
    kCap = 0xFF50, kSiz = 0xFF51, kCod = 0xFF52, kCoc = 0xFF53, kTlm = 0xFF55, kPlm = 0xFF57, kPlt = 0xFF58,
    kCpf = 0xFF59, kQcd = 0xFF5C, kQcc = 0xFF5D, kRgn = 0xFF5E, kPoc = 0xFF5F, kPpm = 0xFF60, kPpt = 0xFF61,
    kCrg = 0xFF63, kCom = 0xFF64, kMct = 0xFF74, kMcc = 0xFF75, kMco = 0xFF77, kCbd = 0xFF78, kSot = 0xFF90,
    kSop = 0xFF91, kSod = 0xFF93, kEoc = 0xFFD9,
};

bool InMainHeader(std::uint32_t m)
{
    switch (m) {
    case kCod: case kCoc: case kRgn: case kQcd: case kQcc: case kPoc: case kTlm: case kPlm: case kPpm: case kCrg:
    case kCom: case kMct: case kCbd: case kCap: case kCpf: case kMcc: case kMco:
        return true;
    default:
        return false;
    }
}

bool InTilePartHeader(std::uint32_t m)
{
    switch (m) {
    case kCod: case kCoc: case kRgn: case kQcd: case kQcc: case kPoc: case kPlt: case kPpt: case kCom: case kMct:
    case kMcc: case kMco:
        return true;
    default:
        return false;
    }
}

// Markers the decoder knows, in or out of place; it steps over any other in
// the main header, two bytes at a time, to the next one it knows.
bool Known(std::uint32_t m) { return InMainHeader(m) || InTilePartHeader(m) || m == kSot || m == kSiz || m == kSop; }

constexpr std::uint32_t kMostResolutions = 33;
// A tile's index is 16 bits, 0 to 65,534.
constexpr std::uint64_t kMostTiles = 65535;

struct ComponentStyle {
    std::uint8_t resolutions = 0;
    std::uint8_t blockWidth = 0, blockHeight = 0;  // exponents
    std::uint8_t precinctWidth[kMostResolutions] = {}, precinctHeight[kMostResolutions] = {};
};

struct CodingStyle {
    std::uint32_t layers = 0;
    ComponentStyle components[Jpeg2000Header::kSeparationsKept];
};

std::uint32_t Big16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }
std::uint32_t Big32(const std::uint8_t* p) { return Big16(p) << 16 | Big16(p + 2); }

// A component's style after a coding style segment's fixed part: levels,
// code block exponents, block style, transform, then with `ownPrecincts`
// an exponent pair per resolution. False where the decoder refuses them;
// otherwise `used` tells the bytes read.
bool ReadComponentStyle(const std::uint8_t* p, std::size_t size, bool ownPrecincts, ComponentStyle& style,
                        std::size_t& used)
{
    constexpr std::uint8_t kMixedBlockCoding = 0xC0;
    if (size < 5)
        return false;
    const std::uint32_t resolutions = p[0] + 1u;
    const std::uint32_t width = p[1] + 2u, height = p[2] + 2u;
    if (resolutions > kMostResolutions || width > 10 || height > 10 || width + height > 12 ||
        (p[3] & kMixedBlockCoding) == kMixedBlockCoding || p[4] > 1)
        return false;
    style.resolutions = static_cast<std::uint8_t>(resolutions);
    style.blockWidth = static_cast<std::uint8_t>(width);
    style.blockHeight = static_cast<std::uint8_t>(height);
    used = 5;
    for (std::uint32_t r = 0; r < resolutions; ++r) {
        std::uint8_t across = 15, down = 15;
        if (ownPrecincts) {
            if (used == size)
                return false;
            across = p[used] & 0x0F;
            down = p[used] >> 4;
            ++used;
            // A precinct of one sample is for the lowest resolution only.
            if (r > 0 && (across == 0 || down == 0))
                return false;
        }
        style.precinctWidth[r] = across;
        style.precinctHeight[r] = down;
    }
    return true;
}

// COD: a new style for every component. COC: one component's own.
bool ReadCoding(std::uint32_t marker, const std::uint8_t* p, std::size_t size, std::uint32_t components,
                CodingStyle& style)
{
    std::size_t used = 0;
    if (marker == kCod) {
        // Its own part: the style flags (precincts, SOP and EPH markers),
        // the progression, the layers and the component transform.
        if (size < 5 || (p[0] & ~0x07u) != 0 || Big16(p + 2) == 0 || p[4] > 1)
            return false;
        const std::uint32_t layers = Big16(p + 2);
        ComponentStyle read;
        if (!ReadComponentStyle(p + 5, size - 5, (p[0] & 1) != 0, read, used) || 5 + used != size)
            return false;
        style.layers = layers;
        std::fill(std::begin(style.components), std::end(style.components), read);
        return true;
    }
    if (size < 2 || p[0] >= components)
        return false;
    return ReadComponentStyle(p + 2, size - 2, (p[1] & 1) != 0, style.components[p[0]], used) && 2 + used == size;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

std::uint64_t Times(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// Division by 2^shift rounded up and down, of values that may be negative
// (a band's origin is shifted left of the tile's before it is halved).
std::int64_t CeilShift(std::int64_t value, std::uint32_t shift) { return (value + (std::int64_t{1} << shift) - 1) >> shift; }
std::int64_t FloorShift(std::int64_t value, std::uint32_t shift) { return value >> shift; }

std::int64_t CeilDiv(std::int64_t value, std::int64_t divisor) { return (value + divisor - 1) / divisor; }

// Cells of a grid of 2^exponent that meet [from, to), as the decoder counts
// them (one when the span is empty but falls inside a cell).
std::uint64_t Cells(std::int64_t from, std::int64_t to, std::uint32_t exponent)
{
    return static_cast<std::uint64_t>(CeilShift(to, exponent) - FloorShift(from, exponent));
}

// The code blocks a band of [x0, x1) x [y0, y1) has in blocks of 2^w x 2^h.
std::uint64_t Blocks(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t w, std::uint32_t h)
{
    return Times(Cells(x0, x1, w), Cells(y0, y1, h));
}

struct Extent {
    std::int64_t x0, y0, x1, y1;
};

// Adds one tile's counts; false once the packets pass `mostPackets`.
bool CountTile(const Jpeg2000Header& header, const CodingStyle& style, const Extent& tile, std::uint64_t mostPackets,
               Jpeg2000Workload& work)
{
    for (std::uint32_t c = 0; c < header.components; ++c) {
        const ComponentStyle& cs = style.components[c];
        const Extent part{CeilDiv(tile.x0, header.separationAcross[c]), CeilDiv(tile.y0, header.separationDown[c]),
                          CeilDiv(tile.x1, header.separationAcross[c]), CeilDiv(tile.y1, header.separationDown[c])};
        work.samples = Add(work.samples, Times(static_cast<std::uint64_t>(part.x1 - part.x0),
                                               static_cast<std::uint64_t>(part.y1 - part.y0)));
        for (std::uint32_t r = 0; r < cs.resolutions; ++r) {
            const std::uint32_t level = cs.resolutions - 1 - r;
            const Extent res{CeilShift(part.x0, level), CeilShift(part.y0, level), CeilShift(part.x1, level),
                             CeilShift(part.y1, level)};
            const std::uint32_t pw = cs.precinctWidth[r], ph = cs.precinctHeight[r];
            const std::uint64_t across = res.x0 == res.x1 ? 0 : Cells(res.x0, res.x1, pw);
            const std::uint64_t down = res.y0 == res.y1 ? 0 : Cells(res.y0, res.y1, ph);
            work.packets = Add(work.packets, Times(Times(across, down), style.layers));
            if (work.packets > mostPackets)
                return false;
            // A band's precincts are half its resolution's; a code block is
            // no larger than a precinct, and counted no smaller than 4.
            const std::uint32_t bandPw = r == 0 ? pw : pw - 1, bandPh = r == 0 ? ph : ph - 1;
            const std::uint32_t bw = std::max(std::min<std::uint32_t>(cs.blockWidth, bandPw), 2u);
            const std::uint32_t bh = std::max(std::min<std::uint32_t>(cs.blockHeight, bandPh), 2u);
            const int bands = r == 0 ? 1 : 3;
            for (int b = 1; b <= bands; ++b) {
                Extent band = res;
                if (r > 0) {
                    // High-pass bands start half a step to the left or above.
                    const std::int64_t shiftX = (b & 1) ? std::int64_t{1} << level : 0;
                    const std::int64_t shiftY = (b & 2) ? std::int64_t{1} << level : 0;
                    band = {CeilShift(part.x0 - shiftX, level + 1), CeilShift(part.y0 - shiftY, level + 1),
                            CeilShift(part.x1 - shiftX, level + 1), CeilShift(part.y1 - shiftY, level + 1)};
                }
                work.blocks = Add(work.blocks, Blocks(band.x0, band.y0, band.x1, band.y1, bw, bh));
                const std::uint64_t width = static_cast<std::uint64_t>(band.x1 - band.x0);
                const std::uint64_t height = static_cast<std::uint64_t>(band.y1 - band.y0);
                work.finestBlocks = Add(work.finestBlocks, Times((width + 6) / 4, (height + 6) / 4));
            }
        }
    }
    return true;
}

// Walks a code stream's segments from the one after its size segment, as
// the decoder reads them.
class SegmentWalk {
public:
    SegmentWalk(const std::uint8_t* data, std::size_t length, std::size_t at)
        : data_(data), length_(length), at_(at) {}

    bool Has(std::size_t bytes) const { return length_ - at_ >= bytes; }
    std::size_t At() const { return at_; }
    std::uint32_t Peek16() const { return Big16(data_ + at_); }
    const std::uint8_t* Here() const { return data_ + at_; }
    void Skip(std::size_t bytes) { at_ += bytes; }
    void MoveTo(std::size_t at) { at_ = at; }

    // A marker and its segment's length; false when they are cut short or
    // the length is less than its own two bytes.
    bool Segment(std::uint32_t& marker, std::size_t& size)
    {
        if (!Has(4))
            return false;
        marker = Peek16();
        const std::size_t declared = Big16(data_ + at_ + 2);
        if (declared < 2 || !Has(2 + declared))
            return false;
        size = declared - 2;
        at_ += 4;
        return true;
    }

    // Steps over an unknown marker of the main header as the decoder does:
    // two bytes at a time to the next marker it knows.
    bool StepOverUnknown()
    {
        for (at_ += 2; Has(2); at_ += 2) {
            const std::uint32_t m = Peek16();
            if (m >= 0xFF00 && Known(m))
                return m == kSot || InMainHeader(m);
        }
        return false;
    }

private:
    const std::uint8_t* data_;
    std::size_t length_;
    std::size_t at_;
};

// The multi-component transform records of the main header, which the
// decoder copies into every tile: an MCT segment keeps its array (all but
// its six bytes of indices) under the low byte of its index, replacing an
// earlier one's; an MCC segment keeps a record under its index byte. The
// decoder passes over segments that say they continue others (and keeps
// no array of an MCT segment that says it is one of several), and refuses
// segments too short for their indices.
class TransformRecords {
public:
    bool Read(std::uint32_t marker, const std::uint8_t* p, std::size_t size)
    {
        if (size < 2)
            return false;
        if (Big16(p) != 0)
            return true;
        if (marker == kMct) {
            if (size <= 6)
                return false;
            arrays_[p[3]] = Big16(p + 4) == 0 ? size - 6 : 0;
            hasArray_[p[3]] = true;
        } else {
            if (size < 7)
                return false;
            hasCollection_[p[2]] = true;
        }
        return true;
    }

    std::uint64_t CopyBytes() const
    {
        std::uint64_t bytes = 0;
        for (std::size_t i = 0; i < kIndices; ++i) {
            if (hasArray_[i])
                bytes += arrays_[i] + Jpeg2000Workload::kTransformRecordBytes;
            if (hasCollection_[i])
                bytes += Jpeg2000Workload::kTransformRecordBytes;
        }
        return bytes;
    }

private:
    static constexpr std::size_t kIndices = 256;
    std::size_t arrays_[kIndices] = {};
    bool hasArray_[kIndices] = {};
    bool hasCollection_[kIndices] = {};
};

// A PPM or PPT segment: an index byte, then packet headers.
std::uint64_t PacketHeaderBytes(std::size_t size) { return size > 0 ? size - 1 : 0; }

struct MainHeader {
    CodingStyle style;
    TransformRecords records;
    std::uint64_t packetHeaderBytes = 0;
};

bool ReadMainHeader(SegmentWalk& walk, std::uint32_t components, MainHeader& main)
{
    bool haveCoding = false;
    for (;;) {
        if (!walk.Has(2) || walk.Peek16() < 0xFF00)
            return false;
        if (walk.Peek16() == kSot)
            return haveCoding;
        if (!Known(walk.Peek16()) && !walk.StepOverUnknown())
            return false;
        if (walk.Peek16() == kSot)
            return haveCoding;
        std::uint32_t marker;
        std::size_t size;
        if (!InMainHeader(walk.Peek16()) || !walk.Segment(marker, size))
            return false;
        if (marker == kCod || marker == kCoc) {
            if (!ReadCoding(marker, walk.Here(), size, components, main.style))
                return false;
            haveCoding = haveCoding || marker == kCod;
        } else if (marker == kMct || marker == kMcc) {
            if (!main.records.Read(marker, walk.Here(), size))
                return false;
        } else if (marker == kPpm) {
            main.packetHeaderBytes += PacketHeaderBytes(size);
        }
        walk.Skip(size);
    }
}

// A tile-part's start segment: the tile, the tile-part's length (zero: it
// runs to the end of the stream), its index among the tile's tile-parts and
// how many the tile has (zero: not said).
struct TilePartStart {
    std::uint32_t tile, length, part, parts;
};

TilePartStart ReadTilePartStart(const std::uint8_t* p) { return {Big16(p), Big32(p + 2), p[6], p[7]}; }

// What the decoder holds of a tile's tile-parts as it reads them.
struct TileParts {
    std::int32_t last = -1;  // the index of the last one read
    std::uint32_t count = 0; // how many the tile has, as the decoder takes it; 0 while none said
    bool hasData = false;
    bool settled = false;    // a tile-part that may have been the tile's last was read
    bool built = false;
};

enum class Numbering { AsStated, OneShort, Malformed };

// When a tile-part first completes a tile by its count, the decoder looks
// ahead, from the end of its data, through the start segments of other
// tiles' tile-parts for the tile's next one: if that one's index equals
// the count it states, the stream numbers its tile-parts one short, and the
// decoder adds one to every count, stated and to come, before it builds the
// tile.
Numbering NumberingFrom(const std::uint8_t* data, std::size_t length, std::size_t at, std::uint32_t tile)
{
    constexpr std::size_t kStartBytes = 12;
    constexpr std::size_t kLeastTilePart = kStartBytes + 2;  // and its data marker
    for (;;) {
        if (length - at < 2 || Big16(data + at) != kSot)
            return Numbering::AsStated;
        if (length - at < kStartBytes || Big16(data + at + 2) != 10)
            return Numbering::Malformed;
        const TilePartStart next = ReadTilePartStart(data + at + 4);
        if (next.tile == tile)
            return next.part == next.parts ? Numbering::OneShort : Numbering::AsStated;
        if (next.length < kLeastTilePart || next.length > length - at)
            return Numbering::AsStated;
        at += next.length;
    }
}

}  // namespace

bool CountJpeg2000Workload(const std::uint8_t* data, std::size_t length, const Jpeg2000Header& header,
                           Jpeg2000Workload& work)
{
    work = {};
    if (!data || header.afterSizeOffset > length || header.components == 0 ||
        header.components > Jpeg2000Header::kSeparationsKept)
        return false;
    // The decoder reads the code stream to its end marker, or to the end of
    // the bytes it is given: in a JP2 file, on past the end of a code stream
    // box that is shorter than its stream.
    SegmentWalk walk(data, length, header.afterSizeOffset);
    MainHeader main;
    if (!ReadMainHeader(walk, header.components, main))
        return false;
    work.tileCopyBytes = main.records.CopyBytes();
    work.packetBytes = main.packetHeaderBytes;

    // Tile-parts: a tile's header may set its own styles, which start as the
    // main header's. A tile-part's length reaches past its header and data
    // marker, or is zero for the last, which runs to the end; the decoder
    // reads one whose length falls short of that in one of two ways, as it
    // decodes the tile or not, so it is refused. A length past the bytes
    // there are is a stream cut short: no tile-part follows.
    // The decoder builds a tile when a tile-part completes it by the count
    // the tile-parts state, and every other tile that has data at the end
    // marker; once it has built every tile of the grid it reads no further.
    const std::uint64_t tiles = header.Tiles();
    if (tiles > kMostTiles)
        return false;
    std::vector<TileParts> tileParts(static_cast<std::size_t>(tiles));
    std::map<std::uint32_t, CodingStyle> own;
    std::uint32_t correction = 0;
    bool numberingChecked = false;
    std::uint64_t built = 0;
    const std::size_t firstTilePart = walk.At();
    std::size_t tilePartsEnd = firstTilePart;
    while (built < tiles && walk.Has(2) && walk.Peek16() == kSot) {
        const std::size_t start = walk.At();
        std::uint32_t marker;
        std::size_t size;
        if (!walk.Segment(marker, size) || size != 8)
            return false;
        const TilePartStart tilePart = ReadTilePartStart(walk.Here());
        if (tilePart.tile >= tiles)
            return false;
        TileParts& parts = tileParts[tilePart.tile];
        // A tile's tile-parts come in order; none comes after the count
        // stated.
        if (static_cast<std::int64_t>(tilePart.part) != parts.last + 1 || (parts.count != 0 && tilePart.part >= parts.count))
            return false;
        parts.last = static_cast<std::int32_t>(tilePart.part);
        if (tilePart.parts != 0) {
            if (tilePart.part >= tilePart.parts + correction)
                return false;
            parts.count = tilePart.parts + correction;
        }
        bool completes = parts.count == tilePart.part + 1;
        // Whether the decoder takes the numbering as stated or one short
        // depends on the tile it first completes, which depends on the rows
        // it decodes: a style that came after either is not the stream's to
        // say.
        const bool mayComplete = completes || (correction != 0 && parts.count == tilePart.part + 2);
        walk.Skip(size);
        for (;;) {
            if (!walk.Has(2))
                return false;
            if (walk.Peek16() == kSod) {
                walk.Skip(2);
                break;
            }
            if (!InTilePartHeader(walk.Peek16()) || !walk.Segment(marker, size))
                return false;
            if (marker == kCod || marker == kCoc) {
                if (parts.settled)
                    return false;
                auto [style, added] = own.try_emplace(tilePart.tile, main.style);
                if (!ReadCoding(marker, walk.Here(), size, header.components, style->second))
                    return false;
            } else if (marker == kPpt) {
                work.packetBytes += PacketHeaderBytes(size);
            }
            walk.Skip(size);
        }
        parts.settled = parts.settled || mayComplete;

        // The data runs to the tile-part's end, or for the last to two bytes
        // before the stream's (its end marker's).
        const std::uint64_t tilePartEnd = static_cast<std::uint64_t>(start) + tilePart.length;
        if (tilePart.length != 0 && tilePartEnd < walk.At())
            return false;
        const std::size_t dataEnd = tilePart.length == 0 ? std::max(walk.At(), length - std::min<std::size_t>(length, 2))
                                                         : static_cast<std::size_t>(std::min<std::uint64_t>(tilePartEnd, length));
        work.packetBytes += dataEnd - walk.At();
        parts.hasData = parts.hasData || dataEnd > walk.At();
        tilePartsEnd = tilePart.length == 0 ? length : dataEnd;

        if (completes && !numberingChecked) {
            numberingChecked = true;
            const Numbering numbering = NumberingFrom(data, length, dataEnd, tilePart.tile);
            if (numbering == Numbering::Malformed)
                return false;
            if (numbering == Numbering::OneShort) {
                correction = 1;
                completes = false;
                for (TileParts& other : tileParts)
                    other.count += other.count != 0 ? 1 : 0;
            }
        }
        if (completes) {
            parts.built = true;
            ++built;
        }
        if (tilePart.length == 0 || tilePartEnd > length)
            break;
        walk.MoveTo(static_cast<std::size_t>(tilePartEnd));
    }
    work.tilePartBytes = tilePartsEnd - firstTilePart;

    const std::uint64_t mostPackets = work.packetBytes;
    for (std::uint64_t t = 0; t < tiles; ++t) {
        if (!tileParts[t].built && !tileParts[t].hasData)
            continue;
        const std::uint64_t p = t % header.tilesAcross, q = t / header.tilesAcross;
        const std::int64_t x0 = static_cast<std::int64_t>(header.tileLeft) + static_cast<std::int64_t>(p * header.tileWidth);
        const std::int64_t y0 = static_cast<std::int64_t>(header.tileTop) + static_cast<std::int64_t>(q * header.tileHeight);
        const std::int64_t imageRight = std::int64_t{header.left} + header.columns;
        const std::int64_t imageBottom = std::int64_t{header.top} + header.rows;
        const Extent extent{std::max<std::int64_t>(x0, header.left), std::max<std::int64_t>(y0, header.top),
                            std::min<std::int64_t>(x0 + header.tileWidth, imageRight),
                            std::min<std::int64_t>(y0 + header.tileHeight, imageBottom)};
        const auto style = own.find(static_cast<std::uint32_t>(t));
        if (!CountTile(header, style == own.end() ? main.style : style->second, extent, mostPackets, work))
            break;
    }
    return true;
}
