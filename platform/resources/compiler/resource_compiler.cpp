/*
 * Turns a resource script into binary resources and then packs them into a single blob.
 * CompileScript lets ScriptSource tokenize the script, with the caller's defines and include
 * directories. A Parser then walks the tokens one statement at a time. Each resource is tagged
 * with the language current at that point. Dialogs, menus and version blocks are parsed into
 * models and handed to the template writers. Bitmap, icon and raw-file resources are read from
 * disk and recorded as dependencies. String-table entries from every STRINGTABLE statement are
 * pooled and emitted as 16-string blocks only after the last statement. BuildBlob then rejects
 * duplicate type/name/language triples and lays out the header, the entry table, a shared name
 * pool and the aligned data, in input order.
 */
#include "resource_compiler.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>

#include "ovx/resources/blob_format.h"
#include "resource_layouts.h"

namespace ovx::rc {
namespace {

namespace fs = std::filesystem;

// Numeric resource types used as ResourceKey ids when a statement names a built-in type. Any other
// type word becomes a user type through Key.
constexpr std::uint16_t kRtCursor = 1, kRtBitmap = 2, kRtIcon = 3, kRtMenu = 4, kRtDialog = 5, kRtString = 6,
                        kRtRcData = 10, kRtGroupIcon = 14, kRtVersion = 16, kRtHtml = 23, kRtManifest = 24;

// Window style bits used for the default dialog and control styles. Scripts can still clear any of
// them with NOT in an explicit style list.
constexpr std::uint32_t kWsChild = 0x40000000, kWsVisible = 0x10000000, kWsPopup = 0x80000000,
                        kWsBorder = 0x00800000, kWsSysMenu = 0x00080000, kWsCaption = 0x00C00000,
                        kWsGroup = 0x00020000, kWsTabStop = 0x00010000;

// Casting to unsigned char before toupper avoids undefined behaviour for bytes above 0x7F on
// platforms where char is signed.
std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Keyword test. It matches identifiers only and ignores case, so "begin", "Begin" and "BEGIN" all
// match, while a quoted string "BEGIN" never does.
bool Is(const Token& t, const char* word) {
    if (t.kind != TokenKind::Identifier) return false;
    return strcasecmp(t.text.c_str(), word) == 0;
}

bool IsPunct(const Token& t, const char* p) { return t.kind == TokenKind::Punct && t.text == p; }

// Reads the whole file as bytes, with no size limit. A file that cannot be opened fails with its
// path in the message.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CompileError(path + ": cannot open");
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian 16-bit read with no bounds check. Callers must first check that b holds at least
// at + 2 bytes, as Icon does before each call.
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Low word first: the bytes 01 02 03 04 read as 0x04030201.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(Le16(b, at)) | (static_cast<std::uint32_t>(Le16(b, at + 2)) << 16);
}
// Appends v least significant byte first. Put32 writes its low word first the same way, so
// 0x12345678 becomes 78 56 34 12.
void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    Put16(b, static_cast<std::uint16_t>(v));
    Put16(b, static_cast<std::uint16_t>(v >> 16));
}

// Unicode text to the ANSI code page (Windows-1252) for narrow raw data.
std::vector<std::uint8_t> ToAnsi(const std::u16string& text) {
    // Entry i holds the character that narrow byte 0x80 + i stands for. The lookup below scans the
    // table for the character and uses its index to build the byte.
    static const char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::vector<std::uint8_t> out;
    for (char16_t c : text) {
        // Code units below 0x80 and from 0xA0 to 0xFF are the same in both encodings and are
        // copied as they are. Everything else, including each half of a surrogate pair, goes
        // through the table.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        // A character that appears nowhere in the table becomes '?', so the output always has
        // exactly one byte per UTF-16 code unit.
        std::uint8_t mapped = '?';
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] == c) mapped = static_cast<std::uint8_t>(0x80 + i);
        out.push_back(mapped);
    }
    return out;
}

// Recursive-descent parser over one token list. pos_ is the only cursor; the helpers below move it
// forward, and Number and Style hand it to ScriptSource's expression evaluator. language_,
// nextIconId_ and strings_ carry state across statements, and out_ collects the results in the
// order the statements produce them.
class Parser {
public:
    Parser(ScriptSource& source, std::vector<Token> tokens, std::string scriptPath)
        : source_(source), t_(std::move(tokens)), script_(std::move(scriptPath)) {}

    // String tables are flushed only after every statement has been parsed. This is what lets
    // several STRINGTABLE statements fill the same 16-string block, and it puts all RT_STRING
    // resources after every other resource.
    std::vector<CompiledResource> Run() {
        while (Peek().kind != TokenKind::End) Statement();
        FlushStrings();
        return std::move(out_);
    }

private:
    // Requires t_ to be non-empty. A read past the end returns the last token again, so when the
    // list ends with an End token, every look past the end reports End instead of overrunning the
    // vector.
    const Token& Peek(std::size_t ahead = 0) const {
        std::size_t i = std::min(pos_ + ahead, t_.size() - 1);
        return t_[i];
    }
    // Returns the current token and advances, but never moves past the last token. Repeated Next
    // calls at the end keep returning that final token.
    const Token& Next() {
        const Token& t = Peek();
        if (pos_ < t_.size() - 1) ++pos_;
        return t;
    }
    // Errors are prefixed with the location of the token under the cursor, which is the token that
    // could not be used.
    [[noreturn]] void Fail(const std::string& message) const { throw CompileError(Peek().where + ": " + message); }
    bool AtBegin() const { return Is(Peek(), "BEGIN") || IsPunct(Peek(), "{"); }
    bool AtEnd() const { return Is(Peek(), "END") || IsPunct(Peek(), "}"); }
    void ExpectBegin() {
        if (!AtBegin()) Fail("BEGIN expected, found '" + Peek().text + "'");
        Next();
    }
    bool AcceptComma() {
        if (IsPunct(Peek(), ",")) {
            Next();
            return true;
        }
        return false;
    }
    void ExpectComma() {
        if (!AcceptComma()) Fail("',' expected, found '" + Peek().text + "'");
    }
    // Decides whether the next tokens can begin an expression: a number, one of ( - ~ +, or an
    // identifier that has a symbol value. NOT is excluded because it begins a style term, not a
    // number.
    bool StartsNumber() const {
        const Token& t = Peek();
        if (t.kind == TokenKind::Number) return true;
        if (t.kind == TokenKind::Punct) return t.text == "(" || t.text == "-" || t.text == "~" || t.text == "+";
        return t.kind == TokenKind::Identifier && !Is(t, "NOT") && source_.SymbolValue(t.text).has_value();
    }
    // The explicit End check gives a clear "number expected" message at the end of input.
    // Otherwise the error would come from the evaluator.
    std::int64_t Number() {
        if (Peek().kind == TokenKind::End) Fail("number expected");
        return source_.Evaluate(t_, pos_);
    }
    // Accepts -32768 through 65535 so that both signed and unsigned 16-bit spellings fit. A
    // negative value wraps, so -1 is stored as 0xFFFF.
    std::uint16_t Word(const char* what) {
        std::int64_t v = Number();
        if (v < -32768 || v > 65535) Fail(std::string(what) + " out of range");
        return static_cast<std::uint16_t>(v);
    }
    std::int16_t Coordinate() {
        std::int64_t v = Number();
        if (v < -32768 || v > 32767) Fail("coordinate out of range");
        return static_cast<std::int16_t>(v);
    }
    // A style list: terms joined by '|', each may be NOT (clears its bits).
    std::uint32_t Style(std::uint32_t initial) {
        // Starts from the caller's default bits so that NOT can remove defaults as well as set
        // bits. For example, Style(0x50010000) over "NOT WS_TABSTOP | 0x4" clears 0x00010000 and
        // sets 0x4, giving 0x50000004. Terms are applied strictly from left to right.
        std::uint32_t value = initial;
        for (;;) {
            bool clear = false;
            if (Is(Peek(), "NOT")) {
                Next();
                clear = true;
            }
            // EvaluateTerm reads a single term, not a full expression, so the '|' that follows is
            // left for this loop to handle.
            std::uint32_t term = static_cast<std::uint32_t>(source_.EvaluateTerm(t_, pos_));
            value = clear ? (value & ~term) : (value | term);
            if (!IsPunct(Peek(), "|")) return value;
            Next();
        }
    }
    std::u16string Text() {
        if (Peek().kind != TokenKind::String) Fail("string expected, found '" + Peek().text + "'");
        std::u16string s = ToUtf16(Next().text);
        return s;
    }

    // Id or name for a resource type or name. A number, or an identifier with a symbol value, must
    // lie in 0 to 0xFFFF and becomes an id. Any other identifier, and any string, becomes a name
    // that is upper-cased. This makes "myData" and MYDATA the same key.
    ResourceKey Key(const Token& t) {
        ResourceKey k;
        if (t.kind == TokenKind::Number) {
            if (t.number < 0 || t.number > 0xFFFF) throw CompileError(t.where + ": id out of range");
            k.id = static_cast<std::uint16_t>(t.number);
            return k;
        }
        if (t.kind == TokenKind::String || t.kind == TokenKind::Identifier) {
            if (t.kind == TokenKind::Identifier) {
                if (auto v = source_.SymbolValue(t.text)) {
                    if (*v < 0 || *v > 0xFFFF) throw CompileError(t.where + ": id out of range");
                    k.id = static_cast<std::uint16_t>(*v);
                    return k;
                }
            }
            if (t.text.empty()) throw CompileError(t.where + ": empty name");
            k.isText = true;
            k.text = Upper(t.text);
            return k;
        }
        throw CompileError(t.where + ": name expected, found '" + t.text + "'");
    }

    // Memory options are accepted in any order and any number, including repeats, and are then
    // ignored. The outer loop repeats until a full pass matches no option.
    void SkipMemoryOptions() {
        static const char* const kOptions[] = {"DISCARDABLE", "MOVEABLE", "FIXED",    "PURE",     "IMPURE",
                                               "PRELOAD",     "LOADONCALL", "SHARED", "NONSHARED"};
        for (;;) {
            bool skipped = false;
            for (const char* o : kOptions)
                if (Is(Peek(), o)) {
                    Next();
                    skipped = true;
                }
            if (!skipped) return;
        }
    }

    // The file name may be quoted or bare. An empty result from Locate means the file was not
    // found. The found path is recorded as a dependency before any attempt to read it.
    std::string FileArgument() {
        const Token& t = Next();
        if (t.kind != TokenKind::String && t.kind != TokenKind::Identifier)
            throw CompileError(t.where + ": file name expected");
        std::string found = source_.Locate(t.text, script_);
        if (found.empty()) throw CompileError(t.where + ": cannot find file \"" + t.text + "\"");
        source_.AddDependency(found);
        return found;
    }

    // Every resource is stamped with the language in effect at the moment it is added. LANGUAGE
    // therefore applies only to resources that follow it.
    void Add(ResourceKey type, ResourceKey name, std::vector<std::uint8_t> data) {
        CompiledResource r;
        r.type = std::move(type);
        r.name = std::move(name);
        r.language = language_;
        r.data = std::move(data);
        out_.push_back(std::move(r));
    }
    static ResourceKey Id(std::uint16_t id) {
        ResourceKey k;
        k.id = id;
        return k;
    }

    // Each call consumes exactly one top-level statement: a LANGUAGE setting, a string table, or a
    // "name type ..." resource definition. The name token is copied rather than referenced because
    // the parse continues past it.
    void Statement() {
        const Token& first = Peek();
        if (Is(first, "LANGUAGE")) {
            Next();
            std::int64_t primary = Number();
            ExpectComma();
            std::int64_t sub = Number();
            // Packs the language as the sub-language shifted left by ten, ORed with the primary
            // language. For example, primary 0x09 and sub 0x01 give 0x0409. This setting stays in
            // force for the rest of the script.
            language_ = static_cast<std::uint16_t>((sub << 10) | primary);
            return;
        }
        if (Is(first, "STRINGTABLE")) {
            Next();
            StringTable();
            return;
        }
        if (Is(first, "ACCELERATORS") || Is(first, "TEXTINCLUDE"))
            Fail("'" + first.text + "' statements are not supported");
        if (first.kind == TokenKind::Punct) Fail("unexpected '" + first.text + "'");
        const Token nameToken = Next();
        ResourceKey name = Key(nameToken);
        const Token& typeToken = Peek();
        if (typeToken.kind == TokenKind::End) Fail("resource type expected");
        if (Is(typeToken, "DIALOG") || Is(typeToken, "DIALOGEX")) {
            bool extended = Is(Next(), "DIALOGEX");
            Add(Id(kRtDialog), name, Dialog(extended));
        } else if (Is(typeToken, "MENU")) {
            Next();
            SkipMemoryOptions();
            Add(Id(kRtMenu), name, MenuTemplate(MenuBody()));
        } else if (Is(typeToken, "MENUEX")) {
            Fail("MENUEX is not supported");
        } else if (Is(typeToken, "BITMAP")) {
            Next();
            SkipMemoryOptions();
            Add(Id(kRtBitmap), name, Bitmap(FileArgument()));
        } else if (Is(typeToken, "ICON")) {
            Next();
            SkipMemoryOptions();
            Icon(name, FileArgument());
        } else if (Is(typeToken, "CURSOR")) {
            Fail("CURSOR resources are not supported");
        } else if (Is(typeToken, "VERSIONINFO")) {
            Next();
            Add(Id(kRtVersion), name, VersionInfo(Version()));
        } else {
            // Any other type word names the resource type. RCDATA, HTML and MANIFEST map to their
            // numeric types, and anything else goes through Key. The body is either inline data
            // between BEGIN and END, or a file whose bytes are copied unchanged.
            Next();
            ResourceKey type;
            if (Is(typeToken, "RCDATA")) type = Id(kRtRcData);
            else if (Is(typeToken, "HTML")) type = Id(kRtHtml);
            else if (Is(typeToken, "MANIFEST")) type = Id(kRtManifest);
            else type = Key(typeToken);
            SkipMemoryOptions();
            if (AtBegin()) Add(type, name, RawData());
            else Add(type, name, ReadBytes(FileArgument()));
        }
    }

    // ---- string tables ---------------------------------------------------
    void StringTable() {
        // Restore puts the script-level language back when the table ends. Because it is a
        // destructor, this also happens when Fail throws part-way through. A LANGUAGE option
        // therefore affects this table's strings only.
        SkipMemoryOptions();
        // A LANGUAGE option applies to this table only.
        const std::uint16_t fileLanguage = language_;
        struct Restore {
            std::uint16_t& language;
            std::uint16_t saved;
            ~Restore() { language = saved; }
        } restore{language_, fileLanguage};
        // Table options come before BEGIN. CHARACTERISTICS and VERSION are parsed and then
        // discarded.
        while (!AtBegin()) {
            if (Is(Peek(), "LANGUAGE")) {
                Next();
                std::int64_t primary = Number();
                ExpectComma();
                std::int64_t sub = Number();
                language_ = static_cast<std::uint16_t>((sub << 10) | primary);
            } else if (Is(Peek(), "CHARACTERISTICS") || Is(Peek(), "VERSION")) {
                Next();
                Number();
            } else {
                Fail("BEGIN expected after STRINGTABLE");
            }
        }
        Next();
        while (!AtEnd()) {
            if (Peek().kind == TokenKind::End) Fail("END of STRINGTABLE expected");
            // The comma between the id and the text is optional. Strings are keyed by (language,
            // id), so the same id may appear once per language; a second use within one language
            // fails.
            std::int64_t id = Number();
            if (id < 0 || id > 0xFFFF) Fail("string id out of range");
            AcceptComma();
            std::u16string text = Text();
            if (text.size() > 0xFFFF) Fail("string longer than 65535 characters");
            auto key = std::make_pair(language_, static_cast<std::uint16_t>(id));
            if (!strings_.emplace(key, std::move(text)).second)
                Fail("string id " + std::to_string(id) + " defined twice");
        }
        Next();
    }

    // Groups the pooled strings into blocks of 16. For example, id 35 goes to block (35 >> 4) + 1
    // = 3, slot 35 & 15 = 3. Slots that are never filled stay as empty strings. strings_ is
    // ordered by language and then by id, so blocks come out in that same order.
    void FlushStrings() {
        // One RT_STRING resource per block of 16 ids: block (id >> 4) + 1.
        std::map<std::pair<std::uint16_t, std::uint16_t>, std::array<std::u16string, 16>> blocks;
        for (const auto& [key, text] : strings_)
            blocks[{key.first, static_cast<std::uint16_t>((key.second >> 4) + 1)}][key.second & 15] = text;
        for (const auto& [key, strings] : blocks) {
            CompiledResource r;
            r.type = Id(kRtString);
            r.name = Id(key.second);
            r.language = key.first;
            r.data = StringBlock(strings);
            out_.push_back(std::move(r));
        }
    }

    // ---- dialogs ---------------------------------------------------------
    std::vector<std::uint8_t> Dialog(bool extended) {
        // Sets the default style to popup | border | sysmenu = 0x80880000. A STYLE option replaces
        // this value entirely, because it is parsed from 0. CAPTION and FONT add their bits after
        // all the options have been read.
        SkipMemoryOptions();
        DialogModel d;
        d.extended = extended;
        d.x = Coordinate();
        ExpectComma();
        d.y = Coordinate();
        ExpectComma();
        d.cx = Coordinate();
        ExpectComma();
        d.cy = Coordinate();
        // Only DIALOGEX takes a fifth header value, the help id, after the four coordinates.
        if (extended && AcceptComma()) d.helpId = static_cast<std::uint32_t>(Number());
        d.style = kWsPopup | kWsBorder | kWsSysMenu;
        bool hasCaption = false, hasFont = false;
        while (!AtBegin()) {
            const Token& o = Peek();
            if (o.kind == TokenKind::End) Fail("BEGIN of dialog expected");
            if (Is(o, "STYLE")) {
                Next();
                d.style = Style(0);
            } else if (Is(o, "EXSTYLE")) {
                Next();
                d.exStyle = Style(0);
            } else if (Is(o, "CAPTION")) {
                Next();
                d.caption = Text();
                hasCaption = true;
            } else if (Is(o, "FONT")) {
                Next();
                d.pointSize = Word("font size");
                ExpectComma();
                d.face = Text();
                hasFont = true;
                if (AcceptComma()) {
                    d.weight = Word("font weight");
                    if (AcceptComma()) {
                        d.italic = static_cast<std::uint8_t>(Number());
                        if (AcceptComma()) d.charset = static_cast<std::uint8_t>(Number());
                    }
                }
            } else if (Is(o, "MENU")) {
                Next();
                d.menu = NameField(Next());
            } else if (Is(o, "CLASS")) {
                Next();
                d.windowClass = NameField(Next());
            } else if (Is(o, "LANGUAGE")) {
                Next();
                Number();
                ExpectComma();
                Number();
            } else if (Is(o, "CHARACTERISTICS") || Is(o, "VERSION")) {
                Next();
                Number();
            } else {
                Fail("unknown dialog option '" + o.text + "'");
            }
        }
        // The caption and font bits are added or removed after the options have been read,
        // whatever the order of the options. The font bit is cleared whenever no FONT option
        // appears, even if the STYLE option set it.
        if (hasCaption) d.style |= kWsCaption;
        if (hasFont) d.style |= kDsSetFont;
        else d.style &= ~kDsSetFont;  // no face to write
        Next();
        while (!AtEnd()) {
            if (Peek().kind == TokenKind::End) Fail("END of dialog expected");
            d.controls.push_back(Control(extended));
        }
        Next();
        return DialogTemplate(d);
    }

    // Menu and class references. A number, or an identifier with a symbol value, becomes a 16-bit
    // ordinal, with larger values truncated. A bare identifier without a value becomes upper-case
    // text. A quoted string keeps its case.
    NameOrOrdinal NameField(const Token& t) {
        NameOrOrdinal f;
        if (t.kind == TokenKind::Number) {
            f.isOrdinal = true;
            f.ordinal = static_cast<std::uint16_t>(t.number);
        } else if (t.kind == TokenKind::Identifier && source_.SymbolValue(t.text)) {
            f.isOrdinal = true;
            f.ordinal = static_cast<std::uint16_t>(*source_.SymbolValue(t.text));
        } else if (t.kind == TokenKind::String || t.kind == TokenKind::Identifier) {
            f.text = ToUtf16(t.kind == TokenKind::Identifier ? Upper(t.text) : t.text);
        } else {
            throw CompileError(t.where + ": name expected");
        }
        return f;
    }

    // Maps the six standard class names to their ordinals 0x80 to 0x85, ignoring case. Any other
    // class name is kept as text, unchanged and not upper-cased.
    static NameOrOrdinal ClassField(const std::string& name) {
        static const std::pair<const char*, std::uint16_t> kPredefined[] = {
            {"BUTTON", 0x80}, {"EDIT", 0x81}, {"STATIC", 0x82}, {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
        NameOrOrdinal f;
        for (const auto& [n, ord] : kPredefined)
            if (strcasecmp(name.c_str(), n) == 0) {
                f.isOrdinal = true;
                f.ordinal = ord;
                return f;
            }
        f.text = ToUtf16(name);
        return f;
    }

    // Control text may be a string, an expression (stored as an ordinal, for example a resource
    // id), or a name resolved by NameField.
    NameOrOrdinal ControlText() {
        const Token& t = Peek();
        if (t.kind == TokenKind::String) {
            NameOrOrdinal f;
            f.text = ToUtf16(Next().text);
            return f;
        }
        if (StartsNumber()) {
            NameOrOrdinal f;
            f.isOrdinal = true;
            f.ordinal = static_cast<std::uint16_t>(Number());
            return f;
        }
        return NameField(Next());
    }

    DialogControl Control(bool extended) {
        struct Kind {
            const char* keyword;
            std::uint16_t windowClass;
            std::uint32_t style;
            bool hasText;
        };
        static const Kind kKinds[] = {
            {"LTEXT", 0x82, 0x0 | kWsGroup, true},
            {"RTEXT", 0x82, 0x2 | kWsGroup, true},
            {"CTEXT", 0x82, 0x1 | kWsGroup, true},
            {"PUSHBUTTON", 0x80, 0x0 | kWsTabStop, true},
            {"DEFPUSHBUTTON", 0x80, 0x1 | kWsTabStop, true},
            {"CHECKBOX", 0x80, 0x2 | kWsTabStop, true},
            {"AUTOCHECKBOX", 0x80, 0x3 | kWsTabStop, true},
            {"RADIOBUTTON", 0x80, 0x4 | kWsTabStop, true},
            {"STATE3", 0x80, 0x5 | kWsTabStop, true},
            {"AUTO3STATE", 0x80, 0x6 | kWsTabStop, true},
            {"GROUPBOX", 0x80, 0x7, true},
            {"AUTORADIOBUTTON", 0x80, 0x9 | kWsTabStop, true},
            {"PUSHBOX", 0x80, 0xA | kWsTabStop, true},
            {"EDITTEXT", 0x81, 0x0 | kWsBorder | kWsTabStop, false},
            {"COMBOBOX", 0x85, 0x1 | kWsTabStop, false},
            {"LISTBOX", 0x83, 0x1 | kWsBorder, false},
            {"SCROLLBAR", 0x84, 0x0, false},
        };
        // The keyword token is copied because Next returns a reference into t_, which the parse
        // keeps reading.
        DialogControl c;
        const Token keyword = Next();
        auto tail = [&](bool withSize) {
            c.x = Coordinate();
            ExpectComma();
            c.y = Coordinate();
            if (withSize) {
                ExpectComma();
                c.cx = Coordinate();
                ExpectComma();
                c.cy = Coordinate();
            }
        };
        // The style list begins from the control's default bits, so a script can clear defaults
        // with NOT. For example, PUSHBUTTON defaults to 0x40000000 | 0x10000000 | 0x00010000 =
        // 0x50010000, and ", NOT WS_TABSTOP" turns this into 0x50000000. The extended style and
        // help id can only follow an explicit style list.
        auto optional = [&](std::uint32_t base) {
            c.style = base;
            if (AcceptComma()) {
                c.style = Style(base);
                if (AcceptComma()) {
                    c.exStyle = Style(0);
                    if (extended && AcceptComma()) c.helpId = static_cast<std::uint32_t>(Number());
                }
            }
        };
        // Accepts both signed and unsigned 32-bit spellings. DIALOG keeps only the low 16 bits, so
        // IDC_STATIC -1 becomes 0xFFFF. DIALOGEX keeps all 32 bits, giving 0xFFFFFFFF.
        auto id = [&]() {
            std::int64_t v = Number();
            if (v < -0x80000000LL || v > 0xFFFFFFFFLL) Fail("control id out of range");
            c.id = extended ? static_cast<std::uint32_t>(v) : static_cast<std::uint16_t>(v);
        };
        // Table-driven controls share one layout: optional text, id, x, y, cx, cy, then an
        // optional style, extended style and help id. The table row supplies the class ordinal and
        // the default style bits.
        for (const Kind& k : kKinds) {
            if (!Is(keyword, k.keyword)) continue;
            c.windowClass.isOrdinal = true;
            c.windowClass.ordinal = k.windowClass;
            if (k.hasText) {
                c.title = ControlText();
                ExpectComma();
            }
            id();
            ExpectComma();
            tail(true);
            optional(kWsChild | kWsVisible | k.style);
            return c;
        }
        // ICON takes only a position. A size may follow; only when it is present can a style list
        // come after it, and that list starts from the SS_ICON default.
        if (Is(keyword, "ICON")) {
            c.windowClass = ClassField("STATIC");
            c.title = ControlText();
            ExpectComma();
            id();
            ExpectComma();
            tail(false);
            c.style = kWsChild | kWsVisible | 0x3;  // SS_ICON
            if (AcceptComma()) {
                c.cx = Coordinate();
                ExpectComma();
                c.cy = Coordinate();
                optional(c.style);
            }
            return c;
        }
        // CONTROL names its class and gives its style before the rectangle. The style begins from
        // child | visible.
        if (Is(keyword, "CONTROL")) {
            c.title = ControlText();
            ExpectComma();
            id();
            ExpectComma();
            const Token cls = Next();
            if (cls.kind != TokenKind::String && cls.kind != TokenKind::Identifier)
                throw CompileError(cls.where + ": control class expected");
            c.windowClass = ClassField(cls.text);
            ExpectComma();
            c.style = Style(kWsChild | kWsVisible);
            ExpectComma();
            tail(true);
            if (AcceptComma()) {
                c.exStyle = Style(0);
                if (extended && AcceptComma()) c.helpId = static_cast<std::uint32_t>(Number());
            }
            return c;
        }
        throw CompileError(keyword.where + ": unknown control '" + keyword.text + "'");
    }

    // ---- menus -----------------------------------------------------------
    std::vector<MenuItem> MenuBody() {
        // Nested POPUP bodies recurse through this method. Each level consumes its own BEGIN and
        // END, or braces.
        ExpectBegin();
        std::vector<MenuItem> items;
        while (!AtEnd()) {
            const Token keyword = Next();
            MenuItem item;
            if (Is(keyword, "MENUITEM")) {
                if (Is(Peek(), "SEPARATOR")) {
                    Next();
                } else {
                    item.text = Text();
                    ExpectComma();
                    item.id = Word("menu id");
                    item.flags = MenuOptions();
                }
            } else if (Is(keyword, "POPUP")) {
                item.popup = true;
                item.text = Text();
                item.flags = MenuOptions();
                item.children = MenuBody();
            } else {
                throw CompileError(keyword.where + ": MENUITEM or POPUP expected, found '" + keyword.text + "'");
            }
            items.push_back(std::move(item));
        }
        Next();
        return items;
    }

    // Options may be separated by spaces or by commas, so ", GRAYED CHECKED" gives 0x1 | 0x8 =
    // 0x9. The saved position lets the method look ahead at a comma and put it back when no option
    // follows. A comma with no option after it fails.
    std::uint16_t MenuOptions() {
        static const std::pair<const char*, std::uint16_t> kOptions[] = {
            {"GRAYED", 0x1}, {"INACTIVE", 0x2}, {"CHECKED", 0x8}, {"MENUBARBREAK", 0x20}, {"MENUBREAK", 0x40}, {"HELP", 0x4000}};
        std::uint16_t flags = 0;
        for (;;) {
            std::size_t save = pos_;
            bool comma = AcceptComma();
            bool found = false;
            for (const auto& [word, flag] : kOptions)
                if (Is(Peek(), word)) {
                    Next();
                    flags |= flag;
                    found = true;
                    break;
                }
            if (!found) {
                pos_ = save;
                if (comma) Fail("menu option expected");
                return flags;
            }
        }
    }

    // ---- bitmaps and icons -------------------------------------------------
    std::vector<std::uint8_t> Bitmap(const std::string& path) {
        // Removes the 14-byte file header and keeps the rest from the info header onward. The
        // check requires at least 14 + 12 bytes and the "BM" mark.
        std::vector<std::uint8_t> b = ReadBytes(path);
        if (b.size() < 14 + 12 || b[0] != 'B' || b[1] != 'M') throw CompileError(path + ": not a BMP file");
        return std::vector<std::uint8_t>(b.begin() + 14, b.end());  // a packed DIB, as RT_BITMAP holds it
    }

    void Icon(const ResourceKey& name, const std::string& path) {
        std::vector<std::uint8_t> b = ReadBytes(path);
        // Requires a reserved field of 0, a type of 1, and a count of at least 1. The directory
        // must also hold 16 bytes for each image.
        if (b.size() < 6 || Le16(b, 0) != 0 || Le16(b, 2) != 1) throw CompileError(path + ": not an ICO file");
        std::uint16_t count = Le16(b, 4);
        if (count == 0 || b.size() < 6 + 16u * count) throw CompileError(path + ": truncated ICO directory");
        std::vector<std::uint8_t> group;
        Put16(group, 0);
        Put16(group, 1);
        Put16(group, count);
        for (std::uint16_t i = 0; i < count; ++i) {
            std::size_t e = 6 + 16u * i;
            // Each directory entry gives its image size at byte 8 and its file offset at byte 12.
            // The check is written as bytes > size - offset so that offset + bytes cannot wrap.
            std::uint32_t bytes = Le32(b, e + 8), offset = Le32(b, e + 12);
            if (offset > b.size() || bytes > b.size() - offset) throw CompileError(path + ": icon image out of file");
            // Icon image ids are numbered across all ICON statements in the script. A first file
            // with three images takes ids 1 to 3, and the next file starts at 4.
            std::uint16_t id = nextIconId_++;
            Add(Id(kRtIcon), Id(id),
                std::vector<std::uint8_t>(b.begin() + offset, b.begin() + offset + bytes));
            // Each group entry is the first 12 bytes of the file's directory entry followed by the
            // 16-bit image id, making 14 bytes per image instead of 16.
            group.insert(group.end(), b.begin() + e, b.begin() + e + 12);  // size, colours, planes, bits, bytes
            Put16(group, id);
        }
        Add(Id(kRtGroupIcon), name, std::move(group));
    }

    // ---- version information -------------------------------------------------
    void FourPart(std::uint32_t& ms, std::uint32_t& ls) {
        // Missing parts are zero. For example, "1, 2, 3" gives ms 0x00010002 and ls 0x00030000.
        std::uint16_t v[4] = {0, 0, 0, 0};
        v[0] = Word("version");
        for (int i = 1; i < 4 && AcceptComma(); ++i) v[i] = Word("version");
        ms = (static_cast<std::uint32_t>(v[0]) << 16) | v[1];
        ls = (static_cast<std::uint32_t>(v[2]) << 16) | v[3];
    }

    // The fixed statements come before BEGIN, in any order. A statement that repeats overwrites
    // the earlier value.
    VersionModel Version() {
        VersionModel m;
        while (!AtBegin()) {
            const Token o = Next();
            if (Is(o, "FILEVERSION")) FourPart(m.fileVersionMS, m.fileVersionLS);
            else if (Is(o, "PRODUCTVERSION")) FourPart(m.productVersionMS, m.productVersionLS);
            else if (Is(o, "FILEFLAGSMASK")) m.fileFlagsMask = static_cast<std::uint32_t>(Number());
            else if (Is(o, "FILEFLAGS")) m.fileFlags = static_cast<std::uint32_t>(Number());
            else if (Is(o, "FILEOS")) m.fileOS = static_cast<std::uint32_t>(Number());
            else if (Is(o, "FILETYPE")) m.fileType = static_cast<std::uint32_t>(Number());
            else if (Is(o, "FILESUBTYPE")) m.fileSubtype = static_cast<std::uint32_t>(Number());
            else throw CompileError(o.where + ": unknown VERSIONINFO statement '" + o.text + "'");
        }
        m.children = VersionChildren();
        return m;
    }

    std::vector<VersionNode> VersionChildren() {
        ExpectBegin();
        std::vector<VersionNode> nodes;
        while (!AtEnd()) {
            const Token keyword = Next();
            VersionNode n;
            if (Is(keyword, "BLOCK")) {
                n.key = Text();
                n.isText = true;  // blocks are text nodes without a value
                n.children = VersionChildren();
            } else if (Is(keyword, "VALUE")) {
                n.key = Text();
                ExpectComma();
                // Several strings after one key are joined into a single value. Numbers are
                // written as 16 bits unless the token has an L suffix, which makes them 32 bits.
                // For example, "Translation", 0x409, 1200 gives four bytes.
                if (Peek().kind == TokenKind::String) {
                    n.isText = true;
                    n.text = Text();
                    while (AcceptComma()) n.text += Text();
                } else {
                    do {
                        bool dword = Peek().longSuffix;
                        std::uint32_t v = static_cast<std::uint32_t>(Number());
                        if (dword) Put32(n.binary, v);
                        else Put16(n.binary, static_cast<std::uint16_t>(v));
                    } while (AcceptComma());
                }
            } else {
                throw CompileError(keyword.where + ": BLOCK or VALUE expected, found '" + keyword.text + "'");
            }
            nodes.push_back(std::move(n));
        }
        Next();
        return nodes;
    }

    // ---- raw data --------------------------------------------------------
    std::vector<std::uint8_t> RawData() {
        ExpectBegin();
        std::vector<std::uint8_t> data;
        while (!AtEnd()) {
            if (Peek().kind == TokenKind::End) Fail("END of data expected");
            if (Peek().kind == TokenKind::String) {
                const Token& s = Next();
                std::u16string text = ToUtf16(s.text);
                if (s.wide) {
                    for (char16_t c : text) Put16(data, c);
                } else {
                    auto bytes = ToAnsi(text);
                    data.insert(data.end(), bytes.begin(), bytes.end());
                }
            } else {
                bool dword = Peek().longSuffix;
                std::int64_t v = Number();
                if (dword) Put32(data, static_cast<std::uint32_t>(v));
                else Put16(data, static_cast<std::uint16_t>(v));
            }
            AcceptComma();
        }
        Next();
        return data;
    }

    ScriptSource& source_;
    std::vector<Token> t_;
    std::size_t pos_ = 0;
    std::string script_;
    std::uint16_t language_ = 0;
    std::uint16_t nextIconId_ = 1;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::u16string> strings_;
    std::vector<CompiledResource> out_;
};

}  // namespace

// Defines are registered before the script is read, so the script sees them. Dependencies are
// collected after the parse, once FileArgument has added every file it used.
CompileOutput CompileScript(const std::string& path, const CompileOptions& options) {
    ScriptSource source(options.includeDirs);
    for (const auto& [name, value] : options.defines) source.Define(name, value);
    std::vector<Token> tokens = source.Read(path);
    Parser parser(source, std::move(tokens), path);
    CompileOutput out;
    out.resources = parser.Run();
    out.dependencies = source.Files();
    return out;
}

// Lays out the blob as header, entry table, name pool, and then each resource's data at an offset
// aligned to kBlobAlignment. All gaps are filled with zeros. Entries keep the order of the input,
// so entries[i] describes resources[i].
std::vector<std::uint8_t> BuildBlob(const std::vector<CompiledResource>& resources) {
    using resources::BlobEntry;
    using resources::BlobHeader;
    auto keyOf = [](const CompiledResource& r) {
        return std::make_tuple(r.type.isText, r.type.id, r.type.text, r.name.isText, r.name.id, r.name.text, r.language);
    };
    // decltype does not evaluate its operand, so calling front() here is fine even when resources
    // is empty.
    std::set<decltype(keyOf(resources.front()))> seen;
    std::string names;
    std::map<std::string, std::uint32_t> nameOffsets;
    // Numeric keys get kNoName. Each distinct text is stored once, ending in NUL, and a type and a
    // name with the same text share the same offset.
    auto pool = [&](const ResourceKey& k) -> std::uint32_t {
        if (!k.isText) return resources::kNoName;
        auto it = nameOffsets.find(k.text);
        if (it != nameOffsets.end()) return it->second;
        std::uint32_t at = static_cast<std::uint32_t>(names.size());
        names += k.text;
        names += '\0';
        nameOffsets[k.text] = at;
        return at;
    };
    std::vector<BlobEntry> entries;
    for (const auto& r : resources) {
        if (!seen.insert(keyOf(r)).second) {
            std::string what = r.name.isText ? r.name.text : std::to_string(r.name.id);
            throw CompileError("resource " + what + " defined twice for its type and language");
        }
        BlobEntry e{};
        e.typeName = pool(r.type);
        e.typeId = r.type.isText ? 0 : r.type.id;
        e.nameName = pool(r.name);
        e.nameId = r.name.isText ? 0 : r.name.id;
        e.language = r.language;
        e.dataSize = static_cast<std::uint32_t>(r.data.size());
        entries.push_back(e);
    }
    // Rounds up to the next multiple of kBlobAlignment, the same way for the start of the data and
    // after each resource.
    auto align = [](std::size_t v) { return (v + resources::kBlobAlignment - 1) / resources::kBlobAlignment * resources::kBlobAlignment; };
    BlobHeader h{};
    std::memcpy(h.magic, resources::kBlobMagic, sizeof h.magic);
    h.entryCount = static_cast<std::uint32_t>(entries.size());
    h.entriesOffset = sizeof(BlobHeader);
    h.namesOffset = h.entriesOffset + static_cast<std::uint32_t>(entries.size() * sizeof(BlobEntry));
    h.namesSize = static_cast<std::uint32_t>(names.size());
    std::size_t at = align(h.namesOffset + names.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].dataOffset = static_cast<std::uint32_t>(at);
        at = align(at + resources[i].data.size());
    }
    // The total is checked against the 32-bit header field before the buffer is allocated.
    if (at > 0xFFFFFFF0u) throw CompileError("resources larger than 4 GB");
    h.totalSize = static_cast<std::uint32_t>(at);
    std::vector<std::uint8_t> blob(at, 0);
    std::memcpy(blob.data(), &h, sizeof h);
    if (!entries.empty()) std::memcpy(blob.data() + h.entriesOffset, entries.data(), entries.size() * sizeof(BlobEntry));
    if (!names.empty()) std::memcpy(blob.data() + h.namesOffset, names.data(), names.size());
    // Empty resources get an entry and an offset but copy no bytes, so memcpy is never given their
    // data pointer.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!resources[i].data.empty())
            std::memcpy(blob.data() + entries[i].dataOffset, resources[i].data.data(), resources[i].data.size());
    return blob;
}

}  // namespace ovx::rc
