// The machine's memory and disk figures, kept in the root's file
// "machine.figures": one line per kind ("memory <4 numbers>", "disk <free>
// <total>"), read at every query so that a change made by one process holds
// for all of the root.

#include <ovx/platform/host_files.h>
#include <ovx/platform/machine_figures.h>
#include <win/kernel.h>

#include "internal.h"

#include <cstdio>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ovx::platform {
namespace {

// Keeps the machine's memory and disk figures as lines of numbers, one line per kind, in one file
// under the root. ReadFigures parses the whole file into a map at each call. StoreLine changes or
// drops one kind and WriteFigures writes every line again. The setters all go through StoreLine.
// The getters and GlobalMemoryStatus read the file again and use default figures when a line is
// absent or has the wrong count of numbers.
std::string FiguresFile() { return detail::RootPathNoLayout() + "/machine.figures"; }

using Lines = std::map<std::string, std::vector<std::uint64_t>>;

Lines ReadFigures() {
    Lines lines;
    // A missing file, or a name that is a FIFO, socket or device, gives an empty map.
    const std::unique_ptr<std::streambuf> file = OpenHostFileBuffer(FiguresFile(), std::ios::in);
    if (!file) return lines;
    std::istream in(file.get());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        std::vector<std::uint64_t> numbers;
        // Numbers are read up to the first word that is not one: "memory 8 x 9" keeps only 8.
        for (std::uint64_t n = 0; words >> n;) numbers.push_back(n);
        // A later line of the same kind replaces an earlier one, and blank lines are skipped.
        if (!kind.empty()) lines[kind] = numbers;
    }
    return lines;
}

void WriteFigures(const Lines& lines) {
    detail::EnsureLayoutOnce();
    // Through a temporary file and a rename: another process never reads half a file.
    const std::string path = FiguresFile();
    // The process id in the name keeps two processes from writing the same temporary file at once.
    const std::string temp = path + ".tmp" + std::to_string(GetCurrentProcessId());
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& [kind, numbers] : lines) {
            out << kind;
            for (std::uint64_t n : numbers) out << ' ' << n;
            out << '\n';
        }
    }
    std::rename(temp.c_str(), path.c_str());
}

void StoreLine(const std::string& kind, std::vector<std::uint64_t> numbers) {
    Lines lines = ReadFigures();
    // An empty list removes the kind; UseHostDiskFigures relies on this to fall back to the host's
    // drive figures.
    if (numbers.empty()) lines.erase(kind);
    else lines[kind] = std::move(numbers);
    WriteFigures(lines);
}

}  // namespace

void SetMemoryFigures(const MemoryFigures& f) {
    StoreLine("memory", {f.totalPhysical, f.availablePhysical, f.totalPageFile, f.availablePageFile});
}

MemoryFigures CurrentMemoryFigures() {
    MemoryFigures figures;
    const Lines lines = ReadFigures();
    const auto it = lines.find("memory");
    // A line with any count other than four counts as absent, so the default-constructed figures
    // are returned.
    if (it != lines.end() && it->second.size() == 4) {
        figures.totalPhysical = it->second[0];
        figures.availablePhysical = it->second[1];
        figures.totalPageFile = it->second[2];
        figures.availablePageFile = it->second[3];
    }
    return figures;
}

void SetDiskFigures(std::uint64_t freeBytes, std::uint64_t totalBytes) { StoreLine("disk", {freeBytes, totalBytes}); }

void UseHostDiskFigures() { StoreLine("disk", {}); }

namespace detail {

bool StoredDiskFigures(std::uint64_t& freeBytes, std::uint64_t& totalBytes) {
    const Lines lines = ReadFigures();
    const auto it = lines.find("disk");
    // False makes the caller use the host's own drive figures.
    if (it == lines.end() || it->second.size() != 2) return false;
    freeBytes = it->second[0];
    totalBytes = it->second[1];
    return true;
}

}  // namespace detail
}  // namespace ovx::platform

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
    if (!status) return;
    const ovx::platform::MemoryFigures f = ovx::platform::CurrentMemoryFigures();
    status->dwLength = sizeof *status;
    // Used memory is clamped at zero when available exceeds total; with total 1000 and available
    // 250, used is 750 and the load is 75.
    const std::uint64_t used = f.totalPhysical > f.availablePhysical ? f.totalPhysical - f.availablePhysical : 0;
    // A zero total gives a load of 0 instead of dividing by zero.
    status->dwMemoryLoad = f.totalPhysical ? static_cast<DWORD>(used * 100 / f.totalPhysical) : 0;
    status->dwTotalPhys = static_cast<SIZE_T>(f.totalPhysical);
    status->dwAvailPhys = static_cast<SIZE_T>(f.availablePhysical);
    status->dwTotalPageFile = static_cast<SIZE_T>(f.totalPageFile);
    status->dwAvailPageFile = static_cast<SIZE_T>(f.availablePageFile);
    // The user part of a 32-bit address space.
    status->dwTotalVirtual = static_cast<SIZE_T>(2048ull << 20);
    // Available virtual memory is fixed at 2000 MiB, which is 48 MiB below the 2048 MiB total.
    status->dwAvailVirtual = static_cast<SIZE_T>(2000ull << 20);
}
