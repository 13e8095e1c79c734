// Part-10 files: 128-byte preamble, "DICM", the file meta group (explicit VR
// little endian) and the body in the syntax the meta names. Paths are host
// paths; the data server maps Windows paths before calling.
#pragma once

#include "dicom/DicomDataSet.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>

// The implementation class UID of files this version writes, and the UID
// below which (under the same root) files stored UT with a 16-bit length.
inline constexpr const char* kImplementationClassUid = "1.2.840.775533.1.2005.3";
inline constexpr const char* kLegacyUTBoundaryUid = "1.2.840.775533.1.2005.2";
inline constexpr const char* kImplementationVersionName = "TAMVIK_2005";
// Files of this version stored RGB pixels blue, green, red.
inline constexpr const char* kLegacyBgrImplementationUid = "1.2.840.775533.0.2001";

class DicomFileMeta {
public:
    DicomDataSet elements;  // group 0002 without (0002,0000)
    std::array<std::uint8_t, 128> preamble{};
    TransferSyntax syntax = TransferSyntax::Unknown;

    DicomFileMeta() = default;
    DicomFileMeta(std::string_view sopClassUid, std::string_view sopInstanceUid, TransferSyntax bodySyntax);

    // True when the 4 bytes at offset 128 are "DICM"; the position is kept.
    static bool ProbeDicm(std::istream& input);
    bool Read(std::istream& input);
    bool Write(std::ostream& output);

    // (0002,0010) and (0002,0012) trimmed as UI.
    std::string TransferSyntaxUid() const;
    std::string ImplementationClassUid() const;
};

// True for an implementation class UID of this system's root that sorts
// before the boundary: a file of an earlier version, written in a way the
// boundary's version changed.
bool IsEarlierImplementation(std::string_view implementationClassUid, std::string_view boundaryUid);

// A binary file stream that carries the meta of the file it reads or writes.
class DicomFileStream : public std::fstream {
public:
    DicomFileMeta meta;

    DicomFileStream() = default;
    DicomFileStream(std::string_view sopClassUid, std::string_view sopInstanceUid, TransferSyntax syntax)
        : meta(sopClassUid, sopInstanceUid, syntax)
    {
    }

    bool ReadDataSet(DicomDataSet& target);
    bool ReadBody(DicomDataSet& target, TransferSyntax syntax);
    bool WriteDataSet(DicomDataSet& source);
    bool WriteBody(DicomDataSet& source, TransferSyntax syntax);
    // The file was written by an earlier version that stored UT values with
    // the 16-bit length form.
    bool IsLegacyWriter() const;
};

// What DicomFileStream::ReadDataSet does, on any binary input stream (the
// fuzz target and in-memory callers use it): meta (when there is one) into
// meta, body into target. The target's syntax is left to the caller.
bool ReadDicomStream(std::istream& input, DicomFileMeta& meta, DicomDataSet& target);

bool ReadDicomFile(DicomDataSet& target, const char* fileName, DicomFileMeta* meta = nullptr);
bool WriteDicomFile(DicomDataSet& source, const char* fileName, DicomFileMeta* meta = nullptr);
inline bool ReadDicomFile(DicomDataSet& target, const std::string& fileName, DicomFileMeta* meta = nullptr)
{
    return ReadDicomFile(target, fileName.c_str(), meta);
}
inline bool WriteDicomFile(DicomDataSet& source, const std::string& fileName, DicomFileMeta* meta = nullptr)
{
    return WriteDicomFile(source, fileName.c_str(), meta);
}

// Repairs what files of implementation "1.2.840.775533.0.2001" stored
// differently (RGB pixels blue, green, red); true when a repair was made.
bool FixLegacyRgbPixels(DicomDataSet& set, const DicomFileMeta& meta);
