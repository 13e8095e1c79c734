// Writes the synthetic firmware images into a folder, for the
// driver-interface library's FILE resources and for firmware folders.
//
//   ovxfwgen FOLDER            the images the library carries
//   ovxfwgen FOLDER NAME...    the named images ("initfw27.bin", "initboot.bin", ...)
#include <ovx/sim/firmware.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Write(const std::string& folder, const ovx::sim::FirmwareFile& file) {
    std::string path = folder + "/" + file.name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "ovxfwgen: cannot create %s\n", path.c_str());
        return false;
    }
    bool good = std::fwrite(file.bytes.data(), 1, file.bytes.size(), out) == file.bytes.size();
    good = std::fclose(out) == 0 && good;
    if (!good) std::fprintf(stderr, "ovxfwgen: cannot write %s\n", path.c_str());
    return good;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ovxfwgen FOLDER [NAME...]\n");
        return 2;
    }
    std::string folder = argv[1];
    std::vector<ovx::sim::FirmwareFile> files;
    if (argc == 2) {
        files = ovx::sim::ResourceFirmware();
    } else {
        for (int i = 2; i < argc; ++i) {
            auto file = ovx::sim::FirmwareNamed(argv[i]);
            if (!file) {
                std::fprintf(stderr, "ovxfwgen: no image is called %s\n", argv[i]);
                return 1;
            }
            files.push_back(*file);
        }
    }
    for (const auto& file : files)
        if (!Write(folder, file)) return 1;
    return 0;
}
