#pragma once
// What the computer page reads of the workstation: its name and processor,
// memory and page file, free disk space, the screen, and the PCI-to-USB
// bridge that the remote needs.

#include <string>

namespace ovxdiag {

// "<ComputerName> <processor>": HKLM "Enum\Root\*PNP0C01\0000"
// "ComputerName" (and a blank when it is not empty), then the processor's
// "Identifier" of "Hardware\Description\System\CentralProcessor\0", or its
// "CPU" when that is empty.
std::string ComputerInfo();

enum MemoryKind : int { kPhysicalMemory = 1, kPageFile = 2 };
// "<size> (<p> % free)" of physical memory or the page file, p the integer
// per cent available. Physical memory: the total in KB; page file: p.
int MemoryInfo(std::string& text, MemoryKind kind);

// The free space of the current drive as a size text; the result in MB.
int FreeDiskSpace(std::string& text);

struct ScreenFigures {
    int width = 0;
    int height = 0;
    int depth = 0;  // bits per pixel x colour planes
};
ScreenFigures ScreenInfo();
// The video check: at least 800 x 600 with 8 bits.
bool ScreenMeetsRequirements(const ScreenFigures& screen);

// The first PCI device instance of class "USB" in the enumeration key of
// the system line (NT: the current control set, else ControlSet001; 98/Me:
// "Enum\PCI"), two levels deep; its "DeviceDesc" in `description`.
bool FindPciUsbBridge(std::string& description);

}  // namespace ovxdiag
