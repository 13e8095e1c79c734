#include "script_source.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ovx::rc {
namespace {

namespace fs = std::filesystem;

// The root script is depth 0, so a chain of at most 32 nested includes is read; the next level
// throws.
constexpr int kMaxIncludeDepth = 32;
// Bounds how many macro bodies SymbolValue may be evaluating at once, so a self-referring #define
// becomes an error instead of endless recursion.
constexpr int kMaxMacroDepth = 64;

// Removes // and /* */ comments, keeping strings and line breaks intact so
// that line numbers stay right.
std::string StripComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            out += c;
            ++i;
            while (i < text.size() && text[i] != '\n') {
                out += text[i];
                if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
                    out += text[i + 1];
                    i += 2;
                    continue;
                }
                if (text[i] == '"') {
                    // "" inside a string is an escaped quote
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        out += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i += 2;
            out += ' ';
            while (i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')) {
                if (text[i] == '\n') out += '\n';
                ++i;
            }
            i = i < text.size() ? i + 2 : i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Standard UTF-8 encoding of one code point in one to four bytes; for example 0xE9 becomes 0xC3
// 0xA9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Where(const std::string& file, int line) { return file + ":" + std::to_string(line); }

// Returns -1 for anything that is not a hex digit, which the callers use as their stop condition.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Windows-1252 0x80-0x9F; the rest of the code page is Latin-1.
static const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes UTF-8. Any byte that does not start a well-formed sequence falls back to Windows-1252 on
// its own: 0xA0-0xFF keep their value as the code point, and 0x80-0x9F are looked up in
// kCp1252High. Decoding then resumes at the very next byte. Code points above 0xFFFF become
// surrogate pairs.
std::u16string ToUtf16(const std::string& text) {
    std::u16string out;
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        unsigned char c = byte(i);
        std::uint32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else extra = -1;
        bool valid = extra > 0;
        if (valid) {
            for (int k = 1; k <= extra; ++k) {
                if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) { valid = false; break; }
                cp = (cp << 6) | (byte(i + k) & 0x3F);
            }
        }
        // Rejects overlong forms, values past U+10FFFF and surrogate code points, so their lead
        // byte takes the 1252 path. For example, C0 80 decodes to 0, which is below the two-byte
        // minimum of 0x80.
        static const std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (valid && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
        if (!valid) {
            out += c >= 0xA0 ? static_cast<char16_t>(c) : kCp1252High[c - 0x80];
            ++i;
            continue;
        }
        // For example, for U+1F600: 0x1F600 - 0x10000 = 0xF600, which gives 0xD800 + 0x3D = 0xD83D
        // and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    return out;
}

// Splits one logical line into strings, numbers, identifiers and punctuation, appending them to
// out. Every token records the file and the line on which the logical line started. String text is
// kept as bytes with its escapes resolved, and wide marks an L prefix.
void Tokenize(const std::string& text, const std::string& file, int lineNo, std::vector<Token>& out) {
    std::size_t i = 0;
    const std::string where = Where(file, lineNo);
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        Token t;
        t.where = where;
        bool wide = false;
        // An L or l directly before a quote makes a wide string; otherwise the letter starts an
        // identifier.
        if ((c == 'L' || c == 'l') && i + 1 < text.size() && text[i + 1] == '"') {
            wide = true;
            ++i;
            c = '"';
        }
        if (c == '"') {
            t.kind = TokenKind::String;
            t.wide = wide;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char d = text[i];
                // A doubled quote is one literal quote, so "a""b" yields a"b.
                if (d == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        t.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (d == '\\' && i + 1 < text.size()) {
                    char e = text[i + 1];
                    i += 2;
                    switch (e) {
                        case 'n': t.text += '\n'; break;
                        case 'r': t.text += '\r'; break;
                        case 't': t.text += '\t'; break;
                        case 'a': t.text += '\a'; break;
                        case '\\': t.text += '\\'; break;
                        case '"': t.text += '"'; break;
                        case '\'': t.text += '\''; break;
                        // Reads at most four hex digits. Values under 0x80 become one byte. Values
                        // 0x80-0xFF stay a single raw byte in a narrow string but are UTF-8
                        // encoded in a wide one, as are all larger values, so \x00E9 in a wide
                        // string becomes two bytes.
                        case 'x': {
                            std::uint32_t v = 0;
                            int n = 0;
                            while (i < text.size() && n < 4 && HexDigit(text[i]) >= 0) {
                                v = v * 16 + HexDigit(text[i]);
                                ++i;
                                ++n;
                            }
                            if (n == 0) throw CompileError(where + ": \\x without digits");
                            if (v < 0x80) t.text += static_cast<char>(v);
                            else if (v <= 0xFF && !wide) t.text += static_cast<char>(v);  // a raw byte
                            else AppendUtf8(t.text, v);
                            break;
                        }
                        default:
                            // Reads up to three octal digits and keeps the low eight bits, so \777
                            // gives 0xFF.
                            if (e >= '0' && e <= '7') {
                                std::uint32_t v = e - '0';
                                int n = 1;
                                while (i < text.size() && n < 3 && text[i] >= '0' && text[i] <= '7') {
                                    v = v * 8 + (text[i] - '0');
                                    ++i;
                                    ++n;
                                }
                                t.text += static_cast<char>(v & 0xFF);
                            } else {
                                // Any other escape is kept as the backslash followed by the
                                // character.
                                t.text += '\\';
                                t.text += e;
                            }
                    }
                    continue;
                }
                t.text += d;
                ++i;
            }
            if (!closed) throw CompileError(where + ": unterminated string");
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            t.kind = TokenKind::Number;
            std::size_t start = i;
            std::uint64_t v = 0;
            // Digits accumulate in 64 bits with no overflow check, so a very long number wraps.
            if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
                i += 2;
                if (i >= text.size() || HexDigit(text[i]) < 0) throw CompileError(where + ": bad hex number");
                while (i < text.size() && HexDigit(text[i]) >= 0) v = v * 16 + HexDigit(text[i++]);
            } else {
                while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) v = v * 10 + (text[i++] - '0');
            }
            // Any run of L and U suffixes is accepted. An L anywhere in the run sets longSuffix,
            // which in a data block makes the number a DWORD.
            while (i < text.size() && (text[i] == 'L' || text[i] == 'l' || text[i] == 'U' || text[i] == 'u')) {
                if (text[i] == 'L' || text[i] == 'l') t.longSuffix = true;
                ++i;
            }
            // A letter, digit or underscore directly after the number is an error, as in 0x1Fz or
            // 12ab; the message shows the text up to and including that character.
            if (i < text.size() && IsIdentChar(text[i]))
                throw CompileError(where + ": bad number '" + text.substr(start, i - start + 1) + "'");
            // Values above the int64 range reinterpret as negative.
            t.number = static_cast<std::int64_t>(v);
            t.text = text.substr(start, i - start);
        } else if (IsIdentStart(c)) {
            t.kind = TokenKind::Identifier;
            std::size_t start = i;
            while (i < text.size() && IsIdentChar(text[i])) ++i;
            t.text = text.substr(start, i - start);
        } else {
            t.kind = TokenKind::Punct;
            // Two-character operators are tried before the single character, so << is one token
            // and a lone < is another.
            static const char* const kTwo[] = {"<<", ">>", "&&", "||", "==", "!=", "<=", ">="};
            t.text = std::string(1, c);
            for (const char* two : kTwo)
                if (i + 1 < text.size() && text[i] == two[0] && text[i + 1] == two[1]) t.text = two;
            i += t.text.size();
        }
        out.push_back(std::move(t));
    }
}

// An absolute name is used only if it exists. A relative name is tried beside the including file
// and then in each include directory in order. The first existing path wins and is returned
// lexically normalized; an empty string means not found, and filesystem errors count as not
// existing.
std::string ScriptSource::Locate(const std::string& name, const std::string& fromFile) const {
    fs::path p(name);
    std::error_code ec;
    if (p.is_absolute()) return fs::exists(p, ec) ? p.string() : std::string();
    fs::path beside = fs::path(fromFile).parent_path() / p;
    if (fs::exists(beside, ec)) return beside.lexically_normal().string();
    for (const auto& dir : includeDirs_) {
        fs::path candidate = fs::path(dir) / p;
        if (fs::exists(candidate, ec)) return candidate.lexically_normal().string();
    }
    return {};
}

// Stores the value as a one-token macro body, replacing any earlier macro of that name, so both
// SymbolValue and #ifdef see it.
void ScriptSource::Define(const std::string& name, std::int64_t value) {
    Macro m;
    Token t;
    t.kind = TokenKind::Number;
    t.number = value;
    t.text = std::to_string(value);
    m.body.push_back(t);
    macros_[name] = m;
}

// Appends an End token after the last real one so parsers can stop on it. An #if still open at the
// end throws.
std::vector<Token> ScriptSource::Read(const std::string& path) {
    std::vector<Token> out;
    ReadFile(path, false, 0, out);
    if (!conditions_.empty()) throw CompileError(path + ": #if without #endif");
    Token end;
    end.kind = TokenKind::End;
    end.where = path + ": end of script";
    out.push_back(end);
    return out;
}

void ScriptSource::ReadFile(const std::string& path, bool headerOnly, int depth, std::vector<Token>& out) {
    if (depth > kMaxIncludeDepth) throw CompileError(path + ": includes nested too deeply");
    if (onceFiles_.count(path)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CompileError(path + ": cannot open");
    files_.push_back(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = StripComments(ss.str());
    // The byte-order mark is dropped before lines are split so it cannot become a token.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

    std::size_t pos = 0;
    int lineNo = 0;
    const std::size_t conditionDepth = conditions_.size();
    // Using <= also processes the text after the last line break. A text that ends in a break
    // therefore gets one extra empty line, which yields no tokens.
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        ++lineNo;
        const int firstLine = lineNo;
        pos = eol + 1;
        std::size_t first = line.find_first_not_of(" \t\r");
        // Only a line whose first non-blank character is # is a directive, and only directives may
        // continue. A trailing backslash, or a backslash before \r, joins the next physical line
        // with a space. lineNo keeps counting while firstLine stays on the directive for messages.
        bool directive = first != std::string::npos && line[first] == '#';
        if (directive) {
            // continuation lines
            while (!line.empty() && (line.back() == '\\' || (line.back() == '\r' && line.size() > 1 &&
                                                              line[line.size() - 2] == '\\')) &&
                   pos <= text.size()) {
                while (line.back() != '\\') line.pop_back();
                line.pop_back();
                std::size_t next = text.find('\n', pos);
                if (next == std::string::npos) next = text.size();
                line += ' ' + text.substr(pos, next - pos);
                pos = next + 1;
                ++lineNo;
            }
            Directive(line.substr(first + 1), path, firstLine, headerOnly, depth, out);
            continue;
        }
        // Ordinary lines are dropped in an inactive #if branch and in headers.
        bool active = conditions_.empty() || conditions_.back().active;
        if (!active || headerOnly) continue;
        Tokenize(line, path, firstLine, out);
    }
    // Each file must close every #if it opened, so a conditional cannot span an include boundary.
    if (conditions_.size() != conditionDepth) throw CompileError(path + ": #if without #endif");
}

// Conditional directives run even in inactive regions so that nesting stays balanced; every other
// directive is ignored there.
void ScriptSource::Directive(const std::string& line, const std::string& file, int lineNo, bool headerOnly,
                             int depth, std::vector<Token>& out) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) return;
    std::size_t j = i;
    while (j < line.size() && IsIdentChar(line[j])) ++j;
    const std::string name = line.substr(i, j - i);
    const std::string rest = j < line.size() ? line.substr(j) : std::string();
    const std::string where = Where(file, lineNo);
    bool active = conditions_.empty() || conditions_.back().active;

    auto condition = [&](bool value) {
        conditions_.push_back({active && value, value, active});
    };
    if (name == "ifdef" || name == "ifndef") {
        std::vector<Token> t;
        Tokenize(rest, file, lineNo, t);
        if (t.empty() || t[0].kind != TokenKind::Identifier) throw CompileError(where + ": #" + name + " needs a name");
        bool defined = macros_.count(t[0].text) > 0;
        condition(name == "ifdef" ? defined : !defined);
        return;
    }
    if (name == "if") {
        bool value = false;
        // An #if inside a skipped region is not evaluated, so its expression cannot raise errors
        // there.
        if (active) {
            std::vector<Token> t;
            Tokenize(rest, file, lineNo, t);
            std::size_t p = 0;
            value = Evaluate(t, p, true) != 0;
        }
        condition(value);
        return;
    }
    if (name == "elif" || name == "else") {
        if (conditions_.empty()) throw CompileError(where + ": #" + name + " without #if");
        Conditional& c = conditions_.back();
        bool value = true;
        // A branch is evaluated only while the enclosing region is active and no earlier branch of
        // the chain was taken. For #if 0, #elif 1, #else: the #elif becomes active and taken, so
        // the #else ends up inactive.
        if (name == "elif" && c.parentActive && !c.taken) {
            std::vector<Token> t;
            Tokenize(rest, file, lineNo, t);
            std::size_t p = 0;
            value = Evaluate(t, p, true) != 0;
        }
        c.active = c.parentActive && !c.taken && value;
        c.taken = c.taken || c.active;
        return;
    }
    if (name == "endif") {
        if (conditions_.empty()) throw CompileError(where + ": #endif without #if");
        conditions_.pop_back();
        return;
    }
    if (!active) return;
    if (name == "define") {
        std::size_t k = rest.find_first_not_of(" \t");
        if (k == std::string::npos) throw CompileError(where + ": #define needs a name");
        std::size_t e = k;
        while (e < rest.size() && IsIdentChar(rest[e])) ++e;
        Macro m;
        const std::string macro = rest.substr(k, e - k);
        // A parenthesis directly after the name marks a function-like macro. It is recorded only
        // so #ifdef and defined see the name; SymbolValue gives it no value.
        if (e < rest.size() && rest[e] == '(') {
            m.functionLike = true;  // not used by scripts; kept only so #ifdef sees it
        } else {
            // The body is every token after the name. In a header, text that fails to tokenize
            // makes the macro unusable instead of failing the build, while in a script it throws.
            try {
                Tokenize(rest.substr(e), file, lineNo, m.body);
            } catch (const CompileError&) {
                if (!headerOnly) throw;
                m.functionLike = true;  // C text a header may carry; unusable here
            }
        }
        macros_[macro] = std::move(m);
        return;
    }
    if (name == "undef") {
        std::vector<Token> t;
        Tokenize(rest, file, lineNo, t);
        if (!t.empty()) macros_.erase(t[0].text);
        return;
    }
    if (name == "include") {
        // A quoted name that cannot be found throws, while a missing angle-bracket name is
        // skipped. A found file with a .h, .hpp or .hh extension is read header-only, as is
        // anything included from a header.
        std::size_t open = rest.find_first_of("\"<");
        if (open == std::string::npos) throw CompileError(where + ": #include needs a file name");
        char close = rest[open] == '"' ? '"' : '>';
        std::size_t end = rest.find(close, open + 1);
        if (end == std::string::npos) throw CompileError(where + ": bad #include");
        std::string target = rest.substr(open + 1, end - open - 1);
        std::string found = Locate(target, file);
        if (found.empty()) {
            // System headers of the Windows SDK name symbols the compiler
            // already knows; a missing <header> is therefore not an error.
            if (close == '>') return;
            throw CompileError(where + ": cannot find include file \"" + target + "\"");
        }
        std::string ext = fs::path(found).extension().string();
        for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        bool header = headerOnly || ext == ".h" || ext == ".hpp" || ext == ".hh";
        ReadFile(found, header, depth + 1, out);
        return;
    }
    if (name == "pragma") {
        // Marks the file being read, so later includes of the same path are skipped; the current
        // read goes on.
        if (rest.find("once") != std::string::npos) onceFiles_.insert(file);
        return;
    }
    if (name == "error") throw CompileError(where + ": #error" + rest);
    // #line, #warning and the like: nothing to do
}

// Macro bodies are evaluated as expressions at each use, so #define B A+1 follows the value A has
// at that time. A body that does not parse to its end, such as 1 2, gives no value. evalDepth_ is
// restored even when evaluation throws. Names not in macros_ go to BuiltinSymbol.
std::optional<std::int64_t> ScriptSource::SymbolValue(const std::string& name) const {
    auto it = macros_.find(name);
    if (it != macros_.end()) {
        if (it->second.functionLike || it->second.body.empty()) return std::nullopt;
        if (evalDepth_ > kMaxMacroDepth) throw CompileError("macro '" + name + "' refers to itself");
        ++evalDepth_;
        std::size_t p = 0;
        std::int64_t v = 0;
        try {
            v = Evaluate(it->second.body, p);
        } catch (...) {
            --evalDepth_;
            throw;
        }
        --evalDepth_;
        if (p != it->second.body.size()) return std::nullopt;
        return v;
    }
    return BuiltinSymbol(name);
}

namespace {

// Precedence climbing over the C operators that resource scripts use.
struct Evaluator {
    const ScriptSource& source;
    const std::vector<Token>& t;
    // Shared with the caller, which learns where the expression ended.
    std::size_t& pos;
    bool allowDefined;
    // The names that defined() treats as defined; empty outside #if.
    const std::map<std::string, int>& definedProbe;

    const Token* Peek() const { return pos < t.size() ? &t[pos] : nullptr; }
    bool IsPunct(const char* p) const {
        const Token* k = Peek();
        return k && k->kind == TokenKind::Punct && k->text == p;
    }

    // Unary operators apply to a Primary, so they bind tighter than any binary operator: -2*3 is
    // (-2)*3 and !0+1 is 2.
    std::int64_t Primary() {
        const Token* k = Peek();
        if (!k || k->kind == TokenKind::End) throw CompileError("expression expected at end of input");
        if (k->kind == TokenKind::Number) {
            ++pos;
            return k->number;
        }
        if (k->kind == TokenKind::Punct) {
            if (k->text == "(") {
                ++pos;
                std::int64_t v = Binary(0);
                if (!IsPunct(")")) throw CompileError(k->where + ": ')' expected");
                ++pos;
                return v;
            }
            if (k->text == "-") { ++pos; return -Primary(); }
            if (k->text == "+") { ++pos; return Primary(); }
            if (k->text == "~") { ++pos; return ~Primary(); }
            if (k->text == "!") { ++pos; return !Primary(); }
        }
        if (k->kind == TokenKind::Identifier) {
            // defined NAME and defined(NAME) are recognized only in #if and check macro names
            // without looking at their bodies.
            if (allowDefined && k->text == "defined") {
                ++pos;
                bool paren = IsPunct("(");
                if (paren) ++pos;
                const Token* n = Peek();
                if (!n || n->kind != TokenKind::Identifier) throw CompileError(k->where + ": defined needs a name");
                ++pos;
                if (paren) {
                    if (!IsPunct(")")) throw CompileError(k->where + ": ')' expected");
                    ++pos;
                }
                return definedProbe.count(n->text) ? 1 : 0;
            }
            ++pos;
            auto v = source.SymbolValue(k->text);
            if (v) return *v;
            if (allowDefined) return 0;  // #if: unknown names are 0, as in C
            throw CompileError(k->where + ": unknown symbol '" + k->text + "'");
        }
        throw CompileError(k->where + ": unexpected '" + k->text + "' in expression");
    }

    static int Precedence(const std::string& op) {
        if (op == "*" || op == "/" || op == "%") return 10;
        if (op == "+" || op == "-") return 9;
        if (op == "<<" || op == ">>") return 8;
        if (op == "<" || op == ">" || op == "<=" || op == ">=") return 7;
        if (op == "==" || op == "!=") return 6;
        if (op == "&") return 5;
        if (op == "^") return 4;
        if (op == "|") return 3;
        if (op == "&&") return 2;
        if (op == "||") return 1;
        return -1;
    }

    // Precedence climbing: the right operand is parsed with p + 1, so operators of equal
    // precedence associate to the left. For 1 - 2 - 3, the inner call stops at the second '-' and
    // gives -1, then the loop subtracts 3 for -4. Both operands of && and || are always evaluated,
    // and shift counts are masked to 0-63.
    std::int64_t Binary(int minPrecedence) {
        std::int64_t left = Primary();
        for (;;) {
            const Token* k = Peek();
            if (!k || k->kind != TokenKind::Punct) return left;
            int p = Precedence(k->text);
            if (p < 0 || p < minPrecedence) return left;
            std::string op = k->text;
            ++pos;
            std::int64_t right = Binary(p + 1);
            if (op == "*") left *= right;
            else if (op == "/" || op == "%") {
                if (right == 0) throw CompileError(k->where + ": division by zero");
                left = op == "/" ? left / right : left % right;
            } else if (op == "+") left += right;
            else if (op == "-") left -= right;
            else if (op == "<<") left = static_cast<std::int64_t>(static_cast<std::uint64_t>(left) << (right & 63));
            else if (op == ">>") left >>= (right & 63);
            else if (op == "<") left = left < right;
            else if (op == ">") left = left > right;
            else if (op == "<=") left = left <= right;
            else if (op == ">=") left = left >= right;
            else if (op == "==") left = left == right;
            else if (op == "!=") left = left != right;
            else if (op == "&") left &= right;
            else if (op == "^") left ^= right;
            else if (op == "|") left |= right;
            else if (op == "&&") left = left && right;
            else if (op == "||") left = left || right;
        }
    }
};

}  // namespace

// With allowDefined, every macro name goes into the probe map for defined(). pos is left after the
// last token consumed.
std::int64_t ScriptSource::Evaluate(const std::vector<Token>& tokens, std::size_t& pos, bool allowDefined) const {
    std::map<std::string, int> probe;
    if (allowDefined)
        for (const auto& [name, m] : macros_) probe[name] = 1;
    Evaluator e{*this, tokens, pos, allowDefined, probe};
    return e.Binary(0);
}

// Binary(4) reads ^, & and tighter operators but stops before |, && and ||, leaving pos on that
// token; for A ^ B | C it returns A ^ B.
std::int64_t ScriptSource::EvaluateTerm(const std::vector<Token>& tokens, std::size_t& pos) const {
    static const std::map<std::string, int> kNone;
    Evaluator e{*this, tokens, pos, false, kNone};
    return e.Binary(4);  // above '|'
}

}  // namespace ovx::rc
