// libFuzzer target for the reader: the input is read as a whole file (meta
// and body) and, with its first byte choosing a transfer syntax, as a bare
// body. Build with clang and -DOVX_FUZZ=ON; run bin/ovx_dicom_reader_fuzz.
#include "dicom/DicomFile.h"
#include "dicom/DicomStream.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream in(bytes, std::ios::binary);
        DicomFileMeta meta;
        DicomDataSet set;
        ReadDicomStream(in, meta, set);
    }
    if (size > 1) {
        const TransferSyntax syntax(static_cast<TransferSyntax::Value>(data[0] % 9));
        std::istringstream in(bytes.substr(1), std::ios::binary);
        DicomReader reader(in, syntax, (data[0] & 0x80) != 0);
        DicomDataSet set;
        reader.ReadElements(set, ~std::uint64_t{0});
        std::ostringstream out(std::ios::binary);
        DicomWriter writer(out, syntax);
        writer.WriteDataSet(set);
    }
    return 0;
}
