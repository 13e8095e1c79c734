/*
 * Assembles a dialog template byte by byte in a vector. The constructor writes the header,
 * recording where the item-count word sits, then the caption and the font. Each Item call pads to
 * four bytes, appends one control record and rewrites that count in place. Get hands out the
 * vector's start, so the pointer holds only until a later Item call grows the vector. Text writes
 * each byte as one 16-bit unit, so only single-byte characters arrive unchanged.
 */
#pragma once
// Builds dialog templates in memory, in the binary layout a resource
// compiler produces (DLGTEMPLATE or DLGTEMPLATEEX and their items).

#include <win/user.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ovx::test {

class DialogTemplateBuilder {
public:
    DialogTemplateBuilder(const std::string& caption, DWORD style, short x, short y, short cx, short cy, bool extended = false)
        : extended_(extended) {
        // The point size and face name written below belong to the layout only when this flag is
        // set.
        style |= DS_SETFONT;
        if (extended) {
            // Extended header: version 1, the 0xFFFF signature, help id and extended style before
            // the style, the reverse of the plain form's order.
            Word(1), Word(0xFFFF), Dword(0), Dword(0), Dword(style);
        } else {
            Dword(style), Dword(0);
        }
        // The count sits at offset 8 in the plain form (two dwords) and at 16 in the extended form
        // (2+2+4+4+4 bytes).
        countAt_ = bytes_.size();
        Word(0), Word(static_cast<WORD>(x)), Word(static_cast<WORD>(y)), Word(static_cast<WORD>(cx)), Word(static_cast<WORD>(cy));
        Word(0);  // no menu
        Word(0);  // the dialog class
        Text(caption);
        Word(8);  // point size
        // Extended font data adds a weight, an italic byte and a character-set byte.
        if (extended) Word(FW_NORMAL), bytes_.push_back(0), bytes_.push_back(1);
        Text("MS Sans Serif");
    }
    // className: an atom of the predefined classes (0x80 Button ... 0x85 ComboBox) or a name.
    DialogTemplateBuilder& Item(WORD atom, const std::string& className, const std::string& text, DWORD id, DWORD style,
                                short x, short y, short cx, short cy) {
        while (bytes_.size() % 4) bytes_.push_back(0);
        // Items must start on a four-byte boundary, hence the padding above.
        style |= WS_CHILD | WS_VISIBLE;
        if (extended_) {
            Dword(0), Dword(0), Dword(style);
        } else {
            Dword(style), Dword(0);
        }
        Word(static_cast<WORD>(x)), Word(static_cast<WORD>(y)), Word(static_cast<WORD>(cx)), Word(static_cast<WORD>(cy));
        // Plain items keep a 16-bit id, so an id of -1 is stored as 0xFFFF.
        if (extended_) Dword(id); else Word(static_cast<WORD>(id));
        // An atom of 0 makes the class a string, so className is read only then.
        if (atom) Word(0xFFFF), Word(atom); else Text(className);
        Text(text);
        Word(0);  // no creation data
        ++count_;
        // Rewritten after every item so the header's count always matches the records appended so
        // far.
        std::memcpy(bytes_.data() + countAt_, &count_, 2);
        return *this;
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    // Little-endian: low byte first.
    void Word(WORD w) { bytes_.push_back(static_cast<std::uint8_t>(w)), bytes_.push_back(static_cast<std::uint8_t>(w >> 8)); }
    void Dword(DWORD d) { Word(static_cast<WORD>(d)), Word(static_cast<WORD>(d >> 16)); }
    void Text(const std::string& s) {
        for (unsigned char c : s) Word(c);
        Word(0);
    }
    bool extended_;
    size_t countAt_ = 0;
    WORD count_ = 0;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace ovx::test
