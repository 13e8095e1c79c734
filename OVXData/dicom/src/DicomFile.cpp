/*
 * Reads and writes DICOM files: a preamble, the "DICM" magic, the file meta group in explicit VR
 * little endian, then a body in the syntax the meta names. ReadDicomStream picks the body syntax
 * in one of three ways: implicit VR little endian when no meta is found, the meta's syntax when it
 * is known, or the VR form the first element shows for an unknown syntax that is not deflated.
 * WriteDicomFile writes into a temporary path through FileReplacement and commits only after a
 * clean close. Files from a listed earlier implementation have their RGB bytes swapped after
 * reading.
 */
#include "dicom/DicomFile.h"

#include "dicom/DicomStream.h"

#include "FileReplacement.h"

#include <ovx/platform/host_files.h>

#include <cstring>
#include <fstream>
#include <istream>
#include <memory>

namespace {

constexpr DicomTag kFileMetaVersion = 0x00020001;
constexpr DicomTag kMediaSopClass = 0x00020002;
constexpr DicomTag kMediaSopInstance = 0x00020003;
constexpr DicomTag kTransferSyntaxUid = 0x00020010;
constexpr DicomTag kImplementationClass = 0x00020012;
constexpr DicomTag kImplementationVersion = 0x00020013;
constexpr DicomTag kSopClassUid = 0x00080016;
constexpr DicomTag kSopInstanceUid = 0x00080018;

// Whether the body's first element carries two VR letters after its tag.
bool BodyLooksExplicit(std::istream& input)
{
    // The position and flags are restored either way, so the body reader starts at the same place.
    // Bytes 4 and 5 follow the four-byte tag, and both must be capital letters that form a known
    // VR.
    const std::istream::pos_type start = input.tellg();
    char header[6] = {};
    input.read(header, 6);
    const bool complete = input.gcount() == 6;
    input.clear();
    input.seekg(start);
    if (!complete)
        return false;
    const DicomVR vr = MakeVR(header[4], header[5]);
    return header[4] >= 'A' && header[4] <= 'Z' && header[5] >= 'A' && header[5] <= 'Z' && IsKnownVR(vr);
}

}  // namespace

DicomFileMeta::DicomFileMeta(std::string_view sopClassUid, std::string_view sopInstanceUid,
                             TransferSyntax bodySyntax)
    : syntax(bodySyntax)
{
    // The meta version is stored as the two bytes 00 01, then the UIDs are added from the
    // arguments and the implementation constants.
    auto version = std::make_unique<std::uint8_t[]>(2);
    version[0] = 0x00;
    version[1] = 0x01;
    elements.AddRaw(kFileMetaVersion, VR_OB, 2, std::move(version));
    elements.AddString(kMediaSopClass, VR_UI, sopClassUid);
    elements.AddString(kMediaSopInstance, VR_UI, sopInstanceUid);
    elements.AddString(kTransferSyntaxUid, VR_UI, TransferSyntax::UID(bodySyntax));
    elements.AddString(kImplementationClass, VR_UI, kImplementationClassUid);
    elements.AddString(kImplementationVersion, VR_SH, kImplementationVersionName);
}

// Looks for the magic at offset 128 and puts the stream back where it was, whether or not it
// matched.
bool DicomFileMeta::ProbeDicm(std::istream& input)
{
    const std::istream::pos_type start = input.tellg();
    char magic[4] = {};
    bool found = false;
    if (input.seekg(128, std::ios::beg)) {
        input.read(magic, 4);
        found = input.gcount() == 4 && std::memcmp(magic, "DICM", 4) == 0;
    }
    input.clear();
    input.seekg(start);
    return found;
}

bool DicomFileMeta::Read(std::istream& input)
{
    char magic[4] = {};
    input.clear();
    // A missing magic rewinds to offset 0 with clear flags and returns false, which
    // ReadDicomStream takes to mean the body starts there.
    if (!input.seekg(0, std::ios::beg) ||
        !input.read(reinterpret_cast<char*>(preamble.data()), preamble.size()) || !input.read(magic, 4) ||
        std::memcmp(magic, "DICM", 4) != 0) {
        input.clear();
        input.seekg(0, std::ios::beg);
        return false;
    }

    DicomReader reader(input, TransferSyntax::ExplicitVRLittleEndian, false);
    DicomElement groupLength;
    reader.ReadElement(groupLength);
    // The group's first element must be a 4-byte UL length, and ReadElements reads that many bytes
    // of meta elements. elements and syntax change only when the read succeeds.
    if (!input.good() || groupLength.tag != 0x00020000 || !groupLength.value ||
        groupLength.value->vr != VR_UL || groupLength.value->length != 4)
        return false;

    DicomDataSet read;
    reader.ReadElements(read, groupLength.value->GetUL());
    if (!read.Exists(kTransferSyntaxUid))
        return false;
    // A meta cut short by the end of the file leaves nothing to read after it.
    if (!input.good() && !(input.eof() && !reader.Truncated()))
        return false;
    // Only eof and fail are cleared, so the body read can go on; a bad bit stays set.
    input.clear(input.rdstate() & ~(std::ios::eofbit | std::ios::failbit));
    syntax = TransferSyntax::FromUID(read.GetString(kTransferSyntaxUid, VR_UI));
    elements = read;
    return true;
}

// Always returns true; write errors show in the stream state, which WriteBody checks with good().
bool DicomFileMeta::Write(std::ostream& output)
{
    output.write(reinterpret_cast<const char*>(preamble.data()), preamble.size());
    output.write("DICM", 4);
    DicomWriter writer(output, TransferSyntax::ExplicitVRLittleEndian);
    writer.WriteDataSet(elements);
    return true;
}

std::string DicomFileMeta::TransferSyntaxUid() const { return elements.GetString(kTransferSyntaxUid, VR_UI); }

std::string DicomFileMeta::ImplementationClassUid() const
{
    return elements.GetString(kImplementationClass, VR_UI);
}

// After the root prefix matches, the UIDs are compared as text, character by character, not by
// their numeric components.
bool IsEarlierImplementation(std::string_view implementationClassUid, std::string_view boundaryUid)
{
    static constexpr std::string_view kRoot = "1.2.840.775533.";
    return implementationClassUid.substr(0, kRoot.size()) == kRoot && implementationClassUid < boundaryUid;
}

namespace {

bool IsLegacyImplementation(const DicomFileMeta& meta)
{
    return IsEarlierImplementation(meta.ImplementationClassUid(), kLegacyUTBoundaryUid);
}

bool ReadBodyFrom(std::istream& input, const DicomFileMeta& meta, DicomDataSet& target, TransferSyntax syntax,
                  bool explicitVR)
{
    DicomReader reader(input, syntax, IsLegacyImplementation(meta));
    reader.SetExplicitVR(explicitVR);
    reader.SetImplementationClassUid(meta.ImplementationClassUid());
    // A limit of all ones bits lets the reader go on until the input ends.
    reader.ReadElements(target, ~std::uint64_t{0});
    // A body that runs to the end of the file ends with end-of-file and the
    // fail bit; that is the normal end unless the file ends inside an element.
    if (input.rdstate() == (std::ios::eofbit | std::ios::failbit) && !reader.Truncated())
        input.clear();
    return input.good();
}

}  // namespace

// A failed meta with a good stream is read as an implicit VR little-endian body from wherever Read
// left the stream. That is offset 0 when the magic was missing.
bool ReadDicomStream(std::istream& input, DicomFileMeta& meta, DicomDataSet& target)
{
    input.clear();
    if (!meta.Read(input)) {
        if (!input.good())
            return false;
        return ReadBodyFrom(input, meta, target, TransferSyntax::ImplicitVRLittleEndian, false);
    }
    if (!input.good())
        return false;
    if (meta.syntax != TransferSyntax::Unknown)
        return ReadBodyFrom(input, meta, target, meta.syntax, IsExplicitVR(meta.syntax));

    // A syntax this system does not support: a deflated body cannot be read
    // at all; any other is read in the VR form its first element shows, and
    // its pixel data, if encapsulated, cannot be decoded.
    if (meta.TransferSyntaxUid() == kDeflatedExplicitVRLittleEndianUID)
        return false;
    return ReadBodyFrom(input, meta, target, TransferSyntax::Unknown, BodyLooksExplicit(input));
}

bool DicomFileStream::ReadDataSet(DicomDataSet& target) { return ReadDicomStream(*this, meta, target); }

bool DicomFileStream::IsLegacyWriter() const { return IsLegacyImplementation(meta); }

bool DicomFileStream::ReadBody(DicomDataSet& target, TransferSyntax syntax)
{
    return ReadBodyFrom(*this, meta, target, syntax, IsExplicitVR(syntax));
}

// Writes the meta first, then the body in the syntax the meta holds.
bool DicomFileStream::WriteDataSet(DicomDataSet& source)
{
    meta.Write(*this);
    return WriteBody(source, meta.syntax);
}

bool DicomFileStream::WriteBody(DicomDataSet& source, TransferSyntax syntax)
{
    DicomWriter writer(*this, syntax);
    writer.WriteDataSet(source);
    return good();
}

// The meta is copied out only on success. On failure, target may already hold the elements read
// before it. Exceptions become false.
bool ReadDicomFile(DicomDataSet& target, const char* fileName, DicomFileMeta* meta)
{
    if (!fileName || !*fileName)
        return false;
    try {
        // A FIFO or device under the name fails at once, as an unreadable
        // file does, instead of waiting for a writer that never comes.
        const std::unique_ptr<std::streambuf> file =
            ovx::platform::OpenHostFileBuffer(fileName, std::ios::in | std::ios::binary);
        if (!file)
            return false;
        std::istream input(file.get());
        DicomFileMeta fileMeta;
        if (!ReadDicomStream(input, fileMeta, target))
            return false;
        target.transferSyntax = fileMeta.syntax;
        if (meta)
            *meta = fileMeta;
        FixLegacyRgbPixels(target, fileMeta);
        return true;
    } catch (...) {
        return false;
    }
}

bool WriteDicomFile(DicomDataSet& source, const char* fileName, DicomFileMeta* meta)
{
    if (!fileName || !*fileName)
        return false;
    try {
        // Both SOP UIDs must be present, since the meta built below needs them. An Unknown syntax
        // is written as explicit VR little endian.
        const std::string instanceUid = source.GetString(kSopInstanceUid, VR_UI);
        const std::string classUid = source.GetString(kSopClassUid, VR_UI);
        if (instanceUid.empty() || classUid.empty())
            return false;
        TransferSyntax syntax = source.transferSyntax;
        if (syntax == TransferSyntax::Unknown)
            syntax = TransferSyntax::ExplicitVRLittleEndian;

        // A failed write leaves the old file whole.
        FileReplacement replacement(fileName);
        if (!replacement.Ready())
            return false;
        bool written = false;
        {
            DicomFileStream stream(classUid, instanceUid, syntax);
            stream.open(replacement.TemporaryPath(), std::ios::out | std::ios::binary | std::ios::trunc);
            if (!stream.is_open())
                return false;
            written = stream.WriteDataSet(source);
            stream.close();
            written = written && !stream.fail();
        }
        if (!written || !replacement.Commit())
            return false;
        // A failed read-back leaves *meta unchanged and does not change the result, because the
        // file is already committed.
        if (meta) {
            std::ifstream input(replacement.TargetPath(), std::ios::in | std::ios::binary);
            DicomFileMeta readBack;
            if (input.is_open() && readBack.Read(input))
                *meta = readBack;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool FixLegacyRgbPixels(DicomDataSet& set, const DicomFileMeta& meta)
{
    // Applies only when the implementation class matches the legacy BGR UID and element
    // (0028,0004) reads "RGB". Otherwise it returns false and changes nothing.
    if (meta.ImplementationClassUid() != kLegacyBgrImplementationUid ||
        set.GetString(MakeTag(0x0028, 0x0004), VR_CS) != "RGB")
        return false;
    DicomValuePtr pixels = set.GetElement(kPixelDataTag);
    // Undefined-length pixel data is skipped. For native data, the first and third byte of each
    // three-byte group are swapped, and a tail of one or two bytes is left alone: a length of 7
    // swaps at 0 and 3 and stops at 6.
    if (pixels && pixels->data && pixels->length != kUndefinedLength) {
        std::uint8_t* p = pixels->data.get();
        for (std::uint32_t i = 0; i + 2 < pixels->length; i += 3)
            std::swap(p[i], p[i + 2]);
    }
    // Writes the value in machine byte order into the first two bytes, only for an element that
    // already holds at least two bytes; an absent element is not created.
    auto put = [&](DicomTag tag, std::uint16_t value) {
        DicomValuePtr element = set.GetElement(tag);
        if (element && element->data && element->length >= 2 && element->length != kUndefinedLength)
            std::memcpy(element->data.get(), &value, 2);
    };
    put(MakeTag(0x0028, 0x0101), 8);
    put(MakeTag(0x0028, 0x0100), 8);
    put(MakeTag(0x0028, 0x0102), 7);
    // Returns true once the UID and "RGB" checks pass, even when the pixels or the three elements
    // are missing.
    return true;
}
