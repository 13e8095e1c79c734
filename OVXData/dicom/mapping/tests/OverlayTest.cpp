// The annotation picture to and from overlay group 6000, with the bits
// packed by hand in the expectations, and the overlay as dcmdump, dcm2pnm
// and gdcmconv meet it.

#include "mapping/Overlay.h"

#include "TestSupport.h"
#include "MappingTestSupport.h"
#include "PictureTestSupport.h"

#include <dicom/DicomFile.h>
#include <win/gdi.h>
#include <win/ocidl.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace mappingtest;
// 10 x 3 pixels with (0,0), (0,9), (1,1) and (2,9) set: pixel numbers 0, 9,
// 11 and 29, so bits 0 of byte 0, 1 and 3 of byte 1 and 5 of byte 3.
const Pixels kWorkedPixels = {{0, 0}, {0, 9}, {1, 1}, {2, 9}};
// Byte 1 is 0x0A because pixel 9 gives bit 1 (0x02) and pixel 11 gives bit 3 (0x08). Thirty bits
// need 4 bytes, an even count, so no pad byte follows.
const std::vector<std::uint8_t> kWorkedBytes = {0x01, 0x0A, 0x00, 0x20};

// The overlay tests need only the registered server classes, not a patient chain.
class Overlay : public ServerObjects {};

TEST_F(Overlay, ExportPacksTheBitsRowByRowFromTheLeastSignificantBit)
{
    // The picture is made with topDown both true and false, and the bytes must be the same each
    // time. The packing follows the picture's rows, not the order the bitmap stores them in.
    for (bool topDown : {true, false}) {
        const auto picture = MakePicture(10, 3, 1, topDown, kWorkedPixels);
        DicomDataSet set;
        ExportOverlayPicture(picture.Get(), set);
        EXPECT_EQ(ElementBytes(set, MakeTag(0x6000, 0x3000)), kWorkedBytes) << topDown;
        EXPECT_EQ(set.GetElement(MakeTag(0x6000, 0x3000))->vr, VR_OB);
        // The overlay type is the single letter G, and the overlay number (0020,0022) is written
        // beside the group 6000 elements.
        EXPECT_EQ(set.GetString(MakeTag(0x6000, 0x0040), VR_CS), "G");
        EXPECT_EQ(set.GetString(MakeTag(0x0020, 0x0022), VR_IS), "12");
        EXPECT_EQ(set.GetElement(MakeTag(0x6000, 0x0050))->vr, VR_SS);
        // The origin is two SS values of 1, stored as little-endian 16-bit words.
        EXPECT_EQ(ElementBytes(set, MakeTag(0x6000, 0x0050)), (std::vector<std::uint8_t>{1, 0, 1, 0}));
        // The import below accepts 1 bit allocated at bit position 0 and refuses other values.
        EXPECT_EQ(set.GetUS(MakeTag(0x6000, 0x0100)), 1);
        EXPECT_EQ(set.GetUS(MakeTag(0x6000, 0x0102)), 0);
        EXPECT_EQ(set.GetUS(MakeTag(0x6000, 0x0010)), 3);
        EXPECT_EQ(set.GetUS(MakeTag(0x6000, 0x0011)), 10);
        // The eight elements are the data, type, overlay number, origin, bits allocated, bit
        // position, rows and columns, and nothing else is written.
        EXPECT_EQ(set.elements.size(), 8u);

        ComPtr<IPictureDisp> back;
        // false selects the packed layout, and the picture that comes back must have the same set
        // pixels and size.
        ASSERT_TRUE(ImportOverlayPicture(set, false, back.Put()));
        int width = 0, height = 0;
        EXPECT_EQ(SetPixels(back.Get(), width, height), kWorkedPixels);
        EXPECT_EQ(width, 10);
        EXPECT_EQ(height, 3);
    }
    // An odd byte count gets a zero pad byte: 3 x 3 pixels fill 2 bytes, 5 x 3 fill 2, 7 x 3 fill 3.
    DicomDataSet set;
    // The pixel (2,6) is number 2*7+6=20, which is bit 4 of byte 2, giving 0x10. The 21 bits fill
    // 3 bytes, and a zero byte pads them to 4.
    ExportOverlayPicture(MakePicture(7, 3, 1, true, {{2, 6}}).Get(), set);
    EXPECT_EQ(ElementBytes(set, MakeTag(0x6000, 0x3000)), (std::vector<std::uint8_t>{0, 0, 0x10, 0}));
}

// The fixed seed 7 makes about a third of the pixels set in the same places on every run.
// 64*48=3072 bits make 384 bytes, an even count, so no pad byte is added.
TEST_F(Overlay, A64By48AnnotationExports384BytesAndComesBack)
{
    std::mt19937 random(7);
    Pixels pixels;
    for (int row = 0; row < 48; ++row)
        for (int column = 0; column < 64; ++column)
            if (random() % 3 == 0)
                pixels.emplace_back(row, column);
    DicomDataSet set;
    ExportOverlayPicture(MakePicture(64, 48, 1, true, pixels).Get(), set);
    EXPECT_EQ(set.GetElement(MakeTag(0x6000, 0x3000))->length, 384u);
    ComPtr<IPictureDisp> back;
    ASSERT_TRUE(ImportOverlayPicture(set, false, back.Put()));
    int width = 0, height = 0;
    EXPECT_EQ(SetPixels(back.Get(), width, height), pixels);
}

TEST_F(Overlay, NoPictureRemovesTheOverlayAndOtherBitmapsLeaveIt)
{
    // The held set has the eight overlay elements plus a patient name, nine in all.
    DicomDataSet held;
    ExportOverlayPicture(MakePicture(10, 3, 1, true, kWorkedPixels).Get(), held);
    held.SetString(MakeTag(0x0010, 0x0010), VR_PN, "Doe^John");

    DicomDataSet set = held;
    // A 24-bit bitmap is not single-bit, so the export leaves the existing overlay in place.
    ExportOverlayPicture(MakePicture(10, 3, 24, true, kWorkedPixels).Get(), set);
    EXPECT_EQ(set.elements.size(), 9u) << "a 24-bit bitmap changes nothing";
    EXPECT_EQ(ElementBytes(set, MakeTag(0x6000, 0x3000)), kWorkedBytes);

    // A device-dependent bitmap has no bits to address.
    ExportOverlayPicture(PictureOf(CreateBitmap(10, 3, 1, 1, nullptr)).Get(), set);
    EXPECT_EQ(set.elements.size(), 9u);

    // A null picture deletes only the overlay elements. 9-8 leaves the patient name as the single
    // element.
    ExportOverlayPicture(nullptr, set);
    EXPECT_EQ(set.elements.size(), 1u) << "no picture: the eight overlay elements go";
    EXPECT_TRUE(set.Exists(MakeTag(0x0010, 0x0010)));
}

TEST_F(Overlay, ImportRefusesWhatIsNoSingleBitGraphicsOverlay)
{
    DicomDataSet valid;
    ExportOverlayPicture(MakePicture(10, 3, 1, true, kWorkedPixels).Get(), valid);
    // withUs and withRaw build the changes a case applies. withRaw copies its bytes into a new
    // buffer on each call, because SetRaw takes ownership of the buffer it is given.
    const auto withUs = [](DicomTag tag, std::uint16_t value) {
        return [=](DicomDataSet& s) { s.SetUS(tag, value); };
    };
    const auto withRaw = [](DicomTag tag, DicomVR vr, std::vector<std::uint8_t> bytes) {
        return [=](DicomDataSet& s) {
            auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
            std::memcpy(copy.get(), bytes.data(), bytes.size());
            s.SetRaw(tag, vr, static_cast<std::uint32_t>(bytes.size()), std::move(copy));
        };
    };
    // The cases accepted show what the import tolerates: a UL origin, a missing type, a missing
    // origin, and data of exactly the packed length. The cases refused cover the overlay number,
    // the type, the origin's values and count, the bit layout, the size, and data shorter than
    // rows*columns bits need.
    const struct {
        const char* name;
        std::function<void(DicomDataSet&)> change;
        bool accepted;
    } cases[] = {
        {"as written", [](DicomDataSet&) {}, true},
        {"older UL origin", withRaw(MakeTag(0x6000, 0x0050), VR_UL, {1, 0, 1, 0}), true},
        {"no type", [](DicomDataSet& s) { s.Erase(MakeTag(0x6000, 0x0040)); }, true},
        {"no origin", [](DicomDataSet& s) { s.Erase(MakeTag(0x6000, 0x0050)); }, true},
        {"exactly the packed bytes", withRaw(MakeTag(0x6000, 0x3000), VR_OB, {0x01, 0x0A, 0x00, 0x20}), true},
        {"no overlay number", [](DicomDataSet& s) { s.Erase(MakeTag(0x0020, 0x0022)); }, false},
        {"type of two letters", [](DicomDataSet& s) { s.SetString(MakeTag(0x6000, 0x0040), VR_CS, "GR"); }, false},
        {"origin 2\\1", withRaw(MakeTag(0x6000, 0x0050), VR_SS, {2, 0, 1, 0}), false},
        {"origin of one value", withRaw(MakeTag(0x6000, 0x0050), VR_SS, {1, 0}), false},
        {"8 bits allocated", withUs(MakeTag(0x6000, 0x0100), 8), false},
        {"bit position 1", withUs(MakeTag(0x6000, 0x0102), 1), false},
        {"no rows", [](DicomDataSet& s) { s.Erase(MakeTag(0x6000, 0x0010)); }, false},
        {"0 columns", withUs(MakeTag(0x6000, 0x0011), 0), false},
        {"no data", [](DicomDataSet& s) { s.Erase(MakeTag(0x6000, 0x3000)); }, false},
        {"short data", withRaw(MakeTag(0x6000, 0x3000), VR_OB, {0x01, 0x0A, 0x00}), false},
        {"rows beyond the data", withUs(MakeTag(0x6000, 0x0010), 60000), false},
    };
    for (const auto& c : cases) {
        DicomDataSet set = valid;
        c.change(set);
        ComPtr<IPictureDisp> picture;
        EXPECT_EQ(ImportOverlayPicture(set, false, picture.Put()), c.accepted) << c.name;
        // A refused import leaves the out pointer null, and an accepted one fills it.
        EXPECT_EQ(static_cast<bool>(picture), c.accepted) << c.name;
    }
}

TEST_F(Overlay, FilesOfEarlierVersionsAreReadWithTheBitmapsLayout)
{
    // The bitmap's own first 4 bytes: row 0 of 10 pixels, padded to 32
    // bits, leftmost pixel in the most significant bit.
    DicomDataSet set;
    // The export supplies every element except the data, which is replaced by the earlier layout's
    // bytes.
    ExportOverlayPicture(MakePicture(10, 3, 1, true, kWorkedPixels).Get(), set);
    auto old = std::make_unique<std::uint8_t[]>(4);
    const std::uint8_t oldBytes[4] = {0x80, 0x40, 0x00, 0x00};
    std::memcpy(old.get(), oldBytes, 4);
    set.SetRaw(MakeTag(0x6000, 0x3000), VR_OB, 4, std::move(old));
    ComPtr<IPictureDisp> picture;
    // With true, 0x80 in byte 0 is the leftmost pixel (0,0), and 0x40 in byte 1 is column 8+1=9.
    // Only row 0's bytes are given, so only row 0's two pixels come back.
    ASSERT_TRUE(ImportOverlayPicture(set, true, picture.Put()));
    int width = 0, height = 0;
    EXPECT_EQ(SetPixels(picture.Get(), width, height), (Pixels{{0, 0}, {0, 9}}));

    // Each UID is compared with kImplementationClassUid, and the table fixes which of them count
    // as earlier; an empty UID does not.
    const struct {
        const char* uid;
        bool earlier;
    } uids[] = {
        {"1.2.840.775533.1.2005.2", true},
        {"1.2.840.775533.0.2001", true},
        {"1.2.840.775533.1.2005.3", false},  // this version
        {"1.2.840.775533.1.2006", false},
        {"1.2.276.0.7230010.3.0.3.6.7", false},  // a peer's
        {"", false},
    };
    for (const auto& u : uids)
        EXPECT_EQ(IsEarlierImplementation(u.uid, kImplementationClassUid), u.earlier) << u.uid;
}

TEST_F(Overlay, PeersReadTheOverlay)
{
    dicomtest::ScratchDir dir;
    DicomDataSet set;
    // The file is a secondary-capture object in explicit VR little endian, with its own instance
    // UID.
    set.transferSyntax = TransferSyntax::ExplicitVRLittleEndian;
    set.SetString(MakeTag(0x0008, 0x0016), VR_UI, "1.2.840.10008.5.1.4.1.1.7");
    set.SetString(MakeTag(0x0008, 0x0018), VR_UI, "1.2.826.0.1.3680043.2.1125.9");
    ExportOverlayPicture(MakePicture(10, 3, 1, true, kWorkedPixels).Get(), set);
    // A black image of the overlay's size under it, for the peers that read
    // overlays with the pixels.
    AddTestImage(set, 3, 10, std::vector<std::uint8_t>(30));
    const std::string file = dir.File("overlay.dcm");
    ASSERT_TRUE(WriteDicomFile(set, file));

    DicomDataSet read;
    DicomFileMeta meta;
    ASSERT_TRUE(ReadDicomFile(read, file, &meta));
    ComPtr<IPictureDisp> picture;
    // The file's own implementation class UID is not earlier, so the packed layout is used to read
    // the overlay back.
    ASSERT_TRUE(ImportOverlayPicture(
        read, IsEarlierImplementation(meta.ImplementationClassUid(), kImplementationClassUid), picture.Put()));
    int width = 0, height = 0;
    EXPECT_EQ(SetPixels(picture.Get(), width, height), kWorkedPixels);

    // GTEST_SKIP ends the test here when a tool is missing, and the round trip above has already
    // been checked by then.
    for (const char* tool : {"dcmdump", "dcm2pnm", "gdcmconv"})
        if (!dicomtest::HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    const std::string out = dir.File("dump.txt");
    ASSERT_EQ(dicomtest::RunTool("dcmdump -Un '" + file + "'", out), 0);
    const std::string dump = dicomtest::ToString(dicomtest::ReadBytes(out));
    // dcmdump must show the same origin, bytes, size and type that the export test expects.
    for (const char* line : {"(6000,0050) SS 1\\1", "(6000,3000) OB 01\\0a\\00\\20", "(6000,0010) US 3",
                             "(6000,0011) US 10", "(6000,0040) CS [G]"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    EXPECT_EQ(dump.find("W: "), std::string::npos) << dump;

    // dcmtk draws the overlay over the black image: its set pixels are the
    // picture's.
    const std::string pgm = dir.File("overlay.pgm");
    // The raw PGM has a text header and then one byte per pixel, row after row. Byte i is the
    // pixel (i/10, i%10), so i=29 is (2,9). A value of 255 marks an overlay pixel drawn over the
    // black image.
    ASSERT_EQ(dicomtest::RunTool("dcm2pnm --write-raw-pnm '" + file + "' '" + pgm + "'"), 0);
    const std::string image = dicomtest::ToString(dicomtest::ReadBytes(pgm));
    const std::string header = "P5\n10 3\n255\n";
    ASSERT_EQ(image.substr(0, header.size()), header);
    Pixels drawn;
    for (int i = 0; i < 30; ++i) {
        if (static_cast<std::uint8_t>(image[header.size() + static_cast<std::size_t>(i)]) == 255)
            drawn.emplace_back(i / 10, i % 10);
    }
    EXPECT_EQ(drawn, kWorkedPixels);

    // After gdcmconv rewrites the file, the overlay data must still be the same packed bytes.
    EXPECT_EQ(dicomtest::RunTool("gdcmconv --raw '" + file + "' '" + dir.File("gdcm.dcm") + "'"), 0);
    DicomDataSet converted;
    ASSERT_TRUE(ReadDicomFile(converted, dir.File("gdcm.dcm")));
    EXPECT_EQ(ElementBytes(converted, MakeTag(0x6000, 0x3000)), kWorkedBytes);
}

}  // namespace
