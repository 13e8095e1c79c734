// Fuzz target for the settings file: the input is "OVXSettings.xml". Every
// call of the accessor ends without a fault whatever the file holds; a value
// it reports written reads back (but for a setting without a value, which
// keeps having none), and a write it refuses leaves the file byte for byte
// as it was.
#include <settings/settings_accessor.h>
#include <settings/settings_location.h>

#include <ovx/platform/machine_root.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// A setting no reader of the system knows, so it names the same one in
// every input.
constexpr char kFuzzKey[] = "FuzzValue";
constexpr int kFuzzValue = -1234567;
constexpr char kFuzzText[] = "-1234567";
// Enough names of a category to reach every form of entry without letting a
// long list slow every run.
constexpr int kNamesRead = 16;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "settings file fuzz: %s\n", what);
    std::abort();
}

const std::string& FilePath() {
    static const std::string* path =
        new std::string(ovx::platform::HostPath(GetSettingsFolder().value_or("") + GetSettingsFileName()));
    return *path;
}

std::string FileBytes() {
    std::ifstream in(FilePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads every setting of the category through buffers of exactly the size
// offered, so a write past one is caught.
void ReadCategory(const SettingsAccessor& settings, const char* category) {
    int count = 0;
    settings.CountSettings(category, count);
    int size = 0;
    if (!settings.EnumerateNames(category, nullptr, size) || size <= 0 || size > (1 << 20)) return;
    std::vector<char> list(static_cast<std::size_t>(size), '\0');
    if (!settings.EnumerateNames(category, list.data(), size)) return;
    if (std::memchr(list.data(), '\0', list.size()) == nullptr) Fail("a name list without its NUL");
    std::string names(list.data());
    int read = 0;
    for (std::size_t start = 0, bar; read < kNamesRead && (bar = names.find('|', start)) != std::string::npos;
         start = bar + 1, ++read) {
        const std::string name = names.substr(start, bar - start);
        int number = 0;
        bool flag = false;
        settings.ReadInt(category, name.c_str(), number);
        settings.ReadBool(category, name.c_str(), flag);
        settings.Exists(category, name.c_str());
        for (int bytes : {1, 8, 300}) {
            const std::unique_ptr<char[]> text(new char[static_cast<std::size_t>(bytes)]);
            std::memset(text.get(), 'x', static_cast<std::size_t>(bytes));
            if (settings.ReadString(category, name.c_str(), text.get(), bytes) &&
                std::memchr(text.get(), '\0', static_cast<std::size_t>(bytes)) == nullptr)
                Fail("a value read without its NUL");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
        if (!out) Fail("cannot write the settings file");
    }

    SettingsAccessor settings;
    for (const char* category : {"OVX", "OVX\\ClearTake", "Institution"}) ReadCategory(settings, category);

    if (settings.WriteInt("OVX", kFuzzKey, kFuzzValue)) {
        // A setting without a value attribute keeps having none.
        char back[32] = "";
        if (!settings.ReadString("OVX", kFuzzKey, back, sizeof back) ||
            (std::strcmp(back, kFuzzText) != 0 && back[0] != '\0'))
            Fail("a value written does not read back");
        settings.WriteString("Institution", "Name", "Zahn\xE4rzte & <S\xFC" "d>");
        settings.Delete("OVX", kFuzzKey);
    } else if (FileBytes() != input) {
        Fail("a refused write changed the file");
    }
    return 0;
}
