/*
 * Reads the remote's identification block of kIdBlockSize bytes and decodes it for the
 * sensor-information dialog. OnReadSensor finds the remote and requests the block into a zeroed
 * buffer. It fills one list with HexDumpLines and the other with SensorFieldLines, adding the CPU
 * BIOS revision when that separate request succeeds. The free functions only decode the bytes they
 * are given, except ReadSerialNumber, which reads ID bytes through the link one at a time.
 */
#include "sensor_info.h"

#include "dialog_owner.h"
#include "resource_ids.h"
#include "ui_text.h"

#include <ovx/settings/module_state.h>
#include <win/kernel.h>

namespace ovxdiag {
namespace {

constexpr std::uint8_t kReadId = 72;
constexpr std::uint16_t kIdBlockIndex = 128;
constexpr int kFieldTabStop = 120;  // dialog units
// For firmware revisions below this, SensorFieldLines ignores byte 113 and shows ff as the
// sub-revision.
constexpr std::uint8_t kSubRevisionFrom = 0x29;

// Bytes 78 56 34 12 give 0x12345678; Le16 does the same with two bytes.
std::uint32_t Le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
int Le16(const std::uint8_t* at) { return at[0] | at[1] << 8; }

// A character of the production date; a zero byte would end the list line.
char DateCharacter(std::uint8_t byte) { return byte == 0 ? ' ' : static_cast<char>(byte); }

std::string NotAvailable() { return UiString(IDS_NOT_AVAILABLE, "not available"); }

void ShowError(HWND owner, const std::string& text) {
    const std::string caption = UiString(IDS_UTILITY_ERROR, "Diagnostic Utility Error");
    MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
}

void Fill(HWND list, const std::vector<std::string>& lines) {
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& line : lines) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

}  // namespace

// The ranges apply to the whole byte: 0x92 gives "CCD", while 0x4A falls between ranges and gives
// "not available".
std::string SensorTechnologyName(std::uint8_t typeByte) {
    if (typeByte <= 0x0F) return UiString(IDS_TECH_APS_OBSOLETE, "APS (obsolete)");
    if (typeByte >= 0x50 && typeByte <= 0x5F) return UiString(IDS_TECH_EMULATOR, "Emulator");
    if (typeByte >= 0x90 && typeByte <= 0x9F) return UiString(IDS_TECH_CCD, "CCD");
    if (typeByte >= 0xA0 && typeByte <= 0xBF) return UiString(IDS_TECH_APS, "APS");
    return NotAvailable();
}

std::string SensorKindText(int typeByte) {
    // The high nibble picks the technology and the low nibble is the size, so 0x92 reads "CCD Size
    // 2". An emulator's size is not shown, and the default names neither type nor size.
    const int size = typeByte % 16;
    const std::string sizeWord = UiString(IDS_SIZE, "Size");
    const auto named = [&](unsigned id, const char* name) {
        return FormatText("%s %s %d", UiString(id, name).c_str(), sizeWord.c_str(), size);
    };
    switch (typeByte / 16) {  // a failed read (-1) counts as type 0, as the remote's firmware did
    case 0: return named(IDS_TECH_APS_OBSOLETE, "APS (obsolete)");
    case 5: return UiString(IDS_TECH_EMULATOR, "Emulator");
    case 9: return named(IDS_TECH_CCD, "CCD");
    case 10:
    case 11: return named(IDS_TECH_APS, "APS");
    default:
        return FormatText("%s %s/%s", UiString(IDS_UNKNOWN, "Unknown").c_str(), UiString(IDS_TYPE, "Type").c_str(),
                          sizeWord.c_str());
    }
}

std::uint32_t ReadSerialNumber(ovxservice::RemoteLink& link) {
    std::uint32_t serial = 0;
    // Bytes 5, 4, 3 and 2 are read in that order, each shifted in at the bottom, so byte 5 ends up
    // most significant; only the low eight bits of each result are kept.
    for (int i = 3; i >= 0; --i) serial = serial << 8 | static_cast<std::uint32_t>(link.ReadIdByte(2 + i) & 0xFF);
    return serial;
}

std::string MinimalVersionForRevision(std::uint8_t revision, std::uint8_t levelByte) {
    // A level byte of 26 gives "2.60" whatever the revision; outside 25..99 the revision table
    // decides, and an unlisted revision yields an empty string.
    if (levelByte >= 25 && levelByte <= 99) return FormatText("%.2f", levelByte / 10.0);
    switch (revision) {
    case 0x17: return "1.84";
    case 0x19:
    case 0x20: return "2.10";
    case 0x23:
    case 0x25:
    case 0x26:
    case 0x27: return "2.50";
    case 0x29:
    case 0x31:
    case 0x33: return "2.60";
    default: return {};
    }
}

std::vector<std::string> HexDumpLines(const std::uint8_t* block) {
    std::vector<std::string> lines;
    // kIdBlockSize / 16 gives eight rows, so the block must hold kIdBlockSize bytes. Each byte
    // prints as two lowercase hex digits from its nibbles, so 0x0A shows as "0a ".
    for (std::size_t row = 0; row < kIdBlockSize / 16; ++row) {
        std::string line;
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint8_t byte = block[row * 16 + i];
            line += FormatText("%x%x ", byte >> 4, byte & 0x0F);
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> SensorFieldLines(const std::uint8_t* block, const std::uint8_t* bios) {
    const auto nibbles = [](std::uint32_t value) {
        std::string text;
        // All eight nibbles are printed with leading zeros kept: 0xAB reads "000000ab".
        for (int shift = 28; shift >= 0; shift -= 4) text += FormatText("%x", static_cast<unsigned>(value >> shift & 0x0F));
        return text;
    };
    const std::uint8_t revision = block[112];
    const unsigned sub = revision < kSubRevisionFrom ? 0xFFu : block[113];
    const unsigned build = block[114] == 0xFF ? 0u : block[114];
    const std::string minimal = MinimalVersionForRevision(revision, block[121]);
    const std::string biosText =
        bios ? FormatText("1.%d", bios[1] * 256 + bios[0] - 3) : NotAvailable();
    // Bytes 16 to 23 as characters in groups of two, two and four between slashes.
    const std::string date = FormatText("%c%c/%c%c/%c%c%c%c", DateCharacter(block[16]), DateCharacter(block[17]),
                                        DateCharacter(block[18]), DateCharacter(block[19]), DateCharacter(block[20]),
                                        DateCharacter(block[21]), DateCharacter(block[22]), DateCharacter(block[23]));
    const std::pair<std::string, std::string> fields[] = {
        {UiString(IDS_SENSOR_TYPE, "Sensor Type"), SensorTechnologyName(block[0])},
        {UiString(IDS_SENSOR_SIZE, "Sensor Size"), FormatText("%s %d", UiString(IDS_SIZE, "Size").c_str(), block[0] & 0x0F)},
        {UiString(IDS_SERIAL_NUMBER, "Serial Number"), FormatText("%u", Le32(block + 2))},
        {UiString(IDS_LOT_NUMBER, "Lot number"), "N" + nibbles(Le32(block + 6))},
        {UiString(IDS_WAFER_NUMBER, "Wafer number"), FormatText("W%x%x", block[10] >> 4, block[10] & 0x0F)},
        {UiString(IDS_DIE_NUMBER, "Die number"), FormatText("B%x%x", block[11] >> 4, block[11] & 0x0F)},
        {UiString(IDS_PHOSPHOR_LOT, "Phosphor Lot number"), "P" + nibbles(Le32(block + 30))},
        {UiString(IDS_PRODUCTION_DATE, "Production Date"), date},
        {UiString(IDS_SENSOR_WIDTH, "Sensor Width"), FormatText("%d", Le16(block + 24))},
        {UiString(IDS_SENSOR_HEIGHT, "Sensor Height"), FormatText("%d", Le16(block + 26))},
        {UiString(IDS_SENSOR_OEM, "Sensor OEM"), FormatText("%x", block[28])},
        {UiString(IDS_FIRMWARE_REVISION_FIELD, "Firmware revision"),
         FormatText("%x.%s%x /%d", revision, sub <= 15 ? "0" : "", sub, static_cast<int>(build))},
        {UiString(IDS_MINIMAL_VERSION, "OVX minimal version"), minimal.empty() ? NotAvailable() : minimal},
        {UiString(IDS_CPU_BIOS_REVISION, "CPU BIOS revision"), biosText},
    };
    std::vector<std::string> lines;
    for (const auto& [name, value] : fields) lines.push_back(name + "\t" + value);
    return lines;
}

INT_PTR SensorIdDialog::DoModal(HWND owner) {
    // The object's address goes as the dialog's init parameter, the lParam of WM_INITDIALOG.
    return DialogBoxParamA(ovx::settings::CurrentResourceHandle(), "READIDDLG", owner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

void SensorIdDialog::OnReadSensor() {
    if (link_.FindRemote(ovxservice::kRemoteId) == 0) {
        ShowError(dialog_, UiString(IDS_NO_USB_COMMUNICATION, "Cannot establish USB communication"));
        return;
    }
    std::uint8_t block[kIdBlockSize] = {};
    if (link_.RequestRead(kReadId, 0, kIdBlockIndex, block, sizeof block) != 0) {
        ShowError(dialog_, FormatUi(IDS_READ_ID_ERROR, "Read ID error = %d", static_cast<int>(GetLastError())));
        return;
    }
    Fill(GetDlgItem(dialog_, IDC_SENSOR_HEX), HexDumpLines(block));
    HWND fields = GetDlgItem(dialog_, IDC_SENSOR_FIELDS);
    const int tabStop = kFieldTabStop;
    // Tab stops are set before filling, so each value after its tab starts 120 dialog units from
    // the left.
    SendMessageA(fields, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabStop));
    std::uint8_t bios[2] = {};
    // A failed BIOS request still fills the fields; the CPU BIOS line then reads "not available".
    const bool biosRead = link_.ReadCpuBiosRevision(bios);
    Fill(fields, SensorFieldLines(block, biosRead ? bios : nullptr));
    SendMessageA(fields, LB_SETCURSEL, 0, 0);
}

INT_PTR CALLBACK SensorIdDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = DialogOwner<SensorIdDialog>(dialog, message, lParam);
    switch (message) {
    case WM_INITDIALOG:
        // dialog_ must be set before OnReadSensor, which uses it to reach both lists and as the
        // owner of its error boxes.
        self->dialog_ = dialog;
        self->OnReadSensor();
        return TRUE;
    case WM_COMMAND:
        if (!self) return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_READ_SENSOR: self->OnReadSensor(); return TRUE;
        case IDC_SENSOR_CLOSE:
        // IDCANCEL also comes from Esc and the close box, so those end the dialog just like the
        // close button.
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

}  // namespace ovxdiag
