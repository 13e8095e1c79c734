/*
 * Implements `ms:string-compare` as a libxml2 XPath extension function. Registration binds the
 * prefix and function on a query context. At call time the function pops its arguments, compares
 * the two strings code point by code point as decoded from UTF-8, and, when asked, folds both
 * sides to lower case first.
 */
#include "settings_name_compare.h"

#include "settings_text.h"

#include <libxml/xpathInternals.h>

#include <cstring>

namespace {

constexpr const char* kNamespaceUri = "urn:schemas-microsoft-com:xslt";

// The lower-case partner of a letter; other characters stay as they are.
char32_t FoldCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    if (c < 0x80) return c;
    // For example, 0xC0 becomes 0xE0. 0xDF lies outside the range, so it has no partner here.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // Latin-1 capitals but the multiplication sign
    switch (c) {
        case 0x152: return 0x153;  // OE ligature
        case 0x160: return 0x161;  // S caron
        case 0x17D: return 0x17E;  // Z caron
        // The capital U+0178 pairs with U+00FF, which lies outside the Latin-1 block it belongs
        // with.
        case 0x178: return 0xFF;   // Y diaeresis
        default: return c;
    }
}

void StringCompare(xmlXPathParserContextPtr parser, int argumentCount) {
    // Accepts two to four arguments; any other count raises an arity error and pushes nothing.
    if (argumentCount < 2 || argumentCount > 4) {
        xmlXPathErr(parser, XPATH_INVALID_ARITY);
        return;
    }
    bool ignoreCase = false;
    // XPath pushes arguments in order, so the options come off the stack first and the first
    // string comes off last.
    if (argumentCount == 4) {
        xmlChar* options = xmlXPathPopString(parser);
        // Any 'i' in the options turns on case folding, so 'i' and 'xi' behave alike.
        if (options) ignoreCase = std::strchr(reinterpret_cast<const char*>(options), 'i') != nullptr;
        xmlFree(options);
    }
    if (argumentCount >= 3) xmlFree(xmlXPathPopString(parser));  // the locale
    xmlChar* second = xmlXPathPopString(parser);
    xmlChar* first = xmlXPathPopString(parser);
    // After a failed pop or a null string, nothing is pushed and the error stays with the parser.
    if (parser->error != XPATH_EXPRESSION_OK || !first || !second) {
        xmlFree(first);
        xmlFree(second);
        return;
    }
    const int result = CompareSettingNames(reinterpret_cast<const char*>(first),
                                           reinterpret_cast<const char*>(second), ignoreCase);
    xmlFree(first);
    xmlFree(second);
    // Pushed as a number so the query's "= 0" can test it.
    valuePush(parser, xmlXPathNewFloat(result));
}

}  // namespace

// Orders by code point, not by byte. A proper prefix sorts first: "ab" against "abc" gives -1.
// Malformed bytes compare as U+FFFD.
int CompareSettingNames(std::string_view a, std::string_view b, bool ignoreCase) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = NextCodePoint(a, i);
        char32_t y = NextCodePoint(b, j);
        if (ignoreCase) {
            x = FoldCase(x);
            y = FoldCase(y);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool RegisterSettingNameCompare(xmlXPathContextPtr context) {
    const auto* uri = reinterpret_cast<const xmlChar*>(kNamespaceUri);
    // True only when both registrations return 0, which means success.
    return xmlXPathRegisterNs(context, reinterpret_cast<const xmlChar*>("ms"), uri) == 0 &&
           xmlXPathRegisterFuncNS(context, reinterpret_cast<const xmlChar*>("string-compare"), uri,
                                  StringCompare) == 0;
}
