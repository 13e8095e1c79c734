#pragma once
// tshark's reading of a usbmon capture of the kernel host's bus (the real
// peer that checks what went over the wire).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace usb_test {

// One row per vendor control setup packet submitted (bmRequestType,
// bRequest, wValue, wIndex, wLength, data).
struct SetupRow {
    long type, request, value, index, length;
    std::string data;
};

inline std::vector<SetupRow> ControlSetups(const std::string& path) {
    std::string command = "tshark -r '" + path +
                          "' -Y 'usb.transfer_type == 2 && usb.urb_type == 83 && usb.bmRequestType.type == 2'"
                          " -T fields -E separator=, -e usb.bmRequestType -e usb.setup.bRequest -e usb.setup.wValue"
                          " -e usb.setup.wIndex -e usb.setup.wLength -e usb.data_fragment 2>/dev/null";
    std::vector<SetupRow> rows;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return rows;
    std::vector<char> line(1 << 17);
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe)) {
        std::vector<std::string> fields;
        std::stringstream stream(std::string(line.data(), std::strcspn(line.data(), "\r\n")));
        std::string field;
        while (std::getline(stream, field, ',')) fields.push_back(field);
        while (fields.size() < 6) fields.emplace_back();
        auto number = [](const std::string& text) { return text.empty() ? -1 : std::stol(text, nullptr, 0); };
        rows.push_back({number(fields[0]), number(fields[1]), number(fields[2]), number(fields[3]), number(fields[4]),
                        fields[5]});
    }
    pclose(pipe);
    return rows;
}

inline bool HaveTshark() { return std::system("tshark -v >/dev/null 2>&1") == 0; }

}  // namespace usb_test
