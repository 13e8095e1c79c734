#pragma once
// Reading a resource script: comments, the preprocessor lines the scripts
// use (#include, #define, #undef, #if/#ifdef/#ifndef/#elif/#else/#endif;
// anything else such as #pragma is ignored) and the tokens of the script.
// A header (.h/.hpp) included by a script contributes only its #define
// lines, as C declarations mean nothing to the resource compiler.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovx::rc {

enum class TokenKind { Identifier, Number, String, Punct, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;           // identifier / punctuation spelling, string bytes (UTF-8)
    std::int64_t number = 0;    // numbers
    bool longSuffix = false;    // numbers written with L (4 bytes in raw data)
    bool wide = false;          // L"..." strings
    std::string where;          // "file:line" for messages
};

class CompileError : public std::exception {
public:
    explicit CompileError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The preprocessor's state for one compilation: the macros and the files read.
class ScriptSource {
public:
    explicit ScriptSource(std::vector<std::string> includeDirs) : includeDirs_(std::move(includeDirs)) {}

    // Reads the script and everything it includes into one token list.
    std::vector<Token> Read(const std::string& path);

    // Evaluates an integer expression of macros, built-in symbols and
    // numbers, from tokens[pos]; pos moves past it. Throws on an unknown name.
    std::int64_t Evaluate(const std::vector<Token>& tokens, std::size_t& pos, bool allowDefined = false) const;
    // The same, stopping at a top-level '|' (for style lists with NOT).
    std::int64_t EvaluateTerm(const std::vector<Token>& tokens, std::size_t& pos) const;
    // The value of a name as a number, when it is a macro or a built-in.
    std::optional<std::int64_t> SymbolValue(const std::string& name) const;

    void Define(const std::string& name, std::int64_t value);
    // Every file read (the script, headers), for the build's dependencies.
    const std::vector<std::string>& Files() const { return files_; }
    void AddDependency(const std::string& path) { files_.push_back(path); }
    // Finds a file named by the script: beside the including file, then in
    // the include folders.
    std::string Locate(const std::string& name, const std::string& fromFile) const;

private:
    void ReadFile(const std::string& path, bool headerOnly, int depth, std::vector<Token>& out);
    void Directive(const std::string& line, const std::string& file, int lineNo, bool headerOnly, int depth,
                   std::vector<Token>& out);

    struct Macro {
        std::vector<Token> body;
        bool functionLike = false;
    };
    std::vector<std::string> includeDirs_;
    std::map<std::string, Macro> macros_;
    std::vector<std::string> files_;
    std::set<std::string> onceFiles_;
    struct Conditional {
        bool active;       // this branch is being read
        bool taken;        // some branch of this #if was taken
        bool parentActive;
    };
    std::vector<Conditional> conditions_;
    mutable int evalDepth_ = 0;
};

// Tokens of one line of text (no comments, no preprocessor lines).
void Tokenize(const std::string& text, const std::string& file, int lineNo, std::vector<Token>& out);

// UTF-8 script text to UTF-16; bytes that are not valid UTF-8 are taken as
// Windows-1252, as older scripts were written in that code page.
std::u16string ToUtf16(const std::string& text);

// The built-in symbols of the Windows resource vocabulary (styles, ids).
std::optional<std::int64_t> BuiltinSymbol(const std::string& name);

}  // namespace ovx::rc
