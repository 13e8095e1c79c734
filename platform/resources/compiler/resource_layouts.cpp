/*
 * Serializes the parsed models into the little-endian byte layouts Windows reads for dialogs,
 * menus, string-table blocks and version information. Each public function owns a fresh vector,
 * appends to it through a Writer and returns the bytes. Sizes stored in 16 bits pass through
 * Checked16, which throws CompileError above 65535. The version layouts write a zero length first
 * and patch it once the bytes it covers exist.
 */
#include "resource_layouts.h"

#include "script_source.h"

namespace ovx::rc {
namespace {

// Appends to a vector that must outlive it, writing every integer low byte first.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void U8(std::uint8_t v) { out_.push_back(v); }
    void U16(std::uint16_t v) {
        out_.push_back(static_cast<std::uint8_t>(v));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void Text(const std::u16string& s) {  // with the terminating NUL
        for (char16_t c : s) U16(c);
        U16(0);
    }
    // An ordinal is written as the 0xFFFF marker followed by the id; an empty text writes only the
    // single 0x0000 that means none.
    void Field(const NameOrOrdinal& f) {
        if (f.isOrdinal) {
            U16(0xFFFF);
            U16(f.ordinal);
        } else {
            Text(f.text);
        }
    }
    void Bytes(const std::vector<std::uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }
    // Alignment is relative to the start of the resource, which the loader
    // keeps at least DWORD-aligned.
    void Align4() {
        while (out_.size() % 4) out_.push_back(0);
    }
    std::size_t Size() const { return out_.size(); }
    // Overwrites two bytes already written, so a length can be filled in after the bytes it
    // counts.
    void Patch16(std::size_t at, std::uint16_t v) {
        out_[at] = static_cast<std::uint8_t>(v);
        out_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }

private:
    std::vector<std::uint8_t>& out_;
};

std::uint16_t Checked16(std::size_t v, const char* what) {
    if (v > 0xFFFF) throw CompileError(std::string(what) + " is larger than 65535 bytes");
    return static_cast<std::uint16_t>(v);
}

// Items are written depth first: a popup's children follow its text directly, and the last item of
// each level carries the end flag, which closes that level. For items A and P{B}, A keeps its own
// flags, P gets 0x90 and B gets 0x80. Popup entries have no id field.
void MenuItems(Writer& w, const std::vector<MenuItem>& items) {
    constexpr std::uint16_t kPopup = 0x10;
    constexpr std::uint16_t kEnd = 0x80;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        std::uint16_t flags = item.flags;
        if (i + 1 == items.size()) flags |= kEnd;
        if (item.popup) {
            w.U16(flags | kPopup);
            w.Text(item.text);
            MenuItems(w, item.children);
        } else {
            w.U16(flags);
            w.U16(item.id);
            w.Text(item.text);
        }
    }
}

// The length, patched last, covers the header, key, value and every nested block. A text length
// counts UTF-16 units including the NUL, so "1.0" gives 4. It is 0 for empty text, which then
// writes no value at all; a binary length counts bytes.
void VersionBlock(Writer& w, const VersionNode& node) {
    w.Align4();
    std::size_t start = w.Size();
    w.U16(0);  // wLength, patched
    std::size_t valueLength = node.isText ? (node.text.empty() ? 0 : node.text.size() + 1) : node.binary.size();
    w.U16(Checked16(valueLength, "a version value"));
    w.U16(node.isText ? 1 : 0);
    w.Text(node.key);
    w.Align4();
    if (node.isText) {
        if (!node.text.empty()) w.Text(node.text);
    } else {
        w.Bytes(node.binary);
    }
    for (const VersionNode& child : node.children) VersionBlock(w, child);
    w.Patch16(start, Checked16(w.Size() - start, "a version block"));
}

}  // namespace

// The extended header begins with version 1 and 0xFFFF and puts helpId before exStyle and style,
// which the classic header writes in the reverse order. Font fields appear only when the style has
// DS_SETFONT. Negative coordinates keep their two's-complement bits.
std::vector<std::uint8_t> DialogTemplate(const DialogModel& d) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    if (d.controls.size() > 0xFFFF) throw CompileError("a dialog has more than 65535 controls");
    const bool font = (d.style & kDsSetFont) != 0;
    if (d.extended) {
        w.U16(1);
        w.U16(0xFFFF);
        w.U32(d.helpId);
        w.U32(d.exStyle);
        w.U32(d.style);
    } else {
        w.U32(d.style);
        w.U32(d.exStyle);
    }
    w.U16(static_cast<std::uint16_t>(d.controls.size()));
    w.U16(static_cast<std::uint16_t>(d.x));
    w.U16(static_cast<std::uint16_t>(d.y));
    w.U16(static_cast<std::uint16_t>(d.cx));
    w.U16(static_cast<std::uint16_t>(d.cy));
    w.Field(d.menu);
    w.Field(d.windowClass);
    w.Text(d.caption);
    if (font) {
        w.U16(d.pointSize);
        if (d.extended) {
            w.U16(d.weight);
            w.U8(d.italic);
            w.U8(d.charset);
        }
        w.Text(d.face);
    }
    for (const DialogControl& c : d.controls) {
        w.Align4();
        if (d.extended) {
            w.U32(c.helpId);
            w.U32(c.exStyle);
            w.U32(c.style);
        } else {
            w.U32(c.style);
            w.U32(c.exStyle);
        }
        w.U16(static_cast<std::uint16_t>(c.x));
        w.U16(static_cast<std::uint16_t>(c.y));
        w.U16(static_cast<std::uint16_t>(c.cx));
        w.U16(static_cast<std::uint16_t>(c.cy));
        // The classic form keeps only the low 16 bits of the id.
        if (d.extended) w.U32(c.id);
        else w.U16(static_cast<std::uint16_t>(c.id));
        w.Field(c.windowClass);
        w.Field(c.title);
        // Creation data: a byte count and the bytes (the extended form's
        // reading; scripts here give none, so both forms write 0).
        w.U16(Checked16(c.creationData.size(), "control creation data"));
        w.Bytes(c.creationData);
    }
    return out;
}

std::vector<std::uint8_t> MenuTemplate(const std::vector<MenuItem>& items) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    w.U16(0);  // versionNumber
    w.U16(0);  // offset: items follow the header directly
    MenuItems(w, items);
    return out;
}

// Each of the 16 slots is a length in UTF-16 units followed by the units, with no NUL; an empty
// slot is just a zero length.
std::vector<std::uint8_t> StringBlock(const std::array<std::u16string, 16>& strings) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    for (const auto& s : strings) {
        w.U16(Checked16(s.size(), "a string"));
        for (char16_t c : s) w.U16(c);
    }
    return out;
}

// The root node's value is a VS_FIXEDFILEINFO that ends in a zero file date; the String and Var
// children follow it at DWORD alignment.
std::vector<std::uint8_t> VersionInfo(const VersionModel& v) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    w.U16(0);   // wLength, patched
    w.U16(52);  // sizeof(VS_FIXEDFILEINFO)
    w.U16(0);
    w.Text(u"VS_VERSION_INFO");
    w.Align4();
    w.U32(0xFEEF04BD);
    w.U32(0x00010000);
    w.U32(v.fileVersionMS);
    w.U32(v.fileVersionLS);
    w.U32(v.productVersionMS);
    w.U32(v.productVersionLS);
    w.U32(v.fileFlagsMask);
    w.U32(v.fileFlags);
    w.U32(v.fileOS);
    w.U32(v.fileType);
    w.U32(v.fileSubtype);
    w.U32(0);
    w.U32(0);
    for (const VersionNode& child : v.children) VersionBlock(w, child);
    w.Patch16(0, Checked16(w.Size(), "version information"));
    return out;
}

}  // namespace ovx::rc
