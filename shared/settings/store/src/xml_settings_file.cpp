#include <settings/xml_settings_file.h>

#include <settings/settings_file_mutex.h>
#include <settings/settings_location.h>

#include "settings_file_io.h"
#include "settings_name_compare.h"
#include "settings_no_throw.h"
#include "settings_text.h"

#include <win/registry.h>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// The queries. Names reach them as the variables $category and $name and are
// never pasted into the text, so no name can change what a query means.
// Finding one setting searches the whole document and takes the first match
// in document order, in any category whose name matches without regard to
// case.
constexpr char kFindSetting[] =
    "//OVXSettings/category[ms:string-compare(@name, $category, 'en-US', 'i') = 0]\t\t\t   "
    "/setting[ms:string-compare(@name, $name, 'en-US', 'i') = 0]";
constexpr char kExactCategory[] = "OVXSettings/category[@name=$category]";
constexpr char kExactSetting[] = "OVXSettings/category[@name=$category]/setting[@name=$name]";
constexpr char kAllSettings[] = "OVXSettings/category[ms:string-compare(@name, $category, 'en-US', 'i') = 0]/setting";
constexpr char kRootElement[] = "OVXSettings";
constexpr char kNewDocument[] = "<OVXSettings/>";

// The class key of the XML parser the settings file is written for.
constexpr char kParserClassKey[] = "CLSID\\{88D969C0-F192-11D4-A65F-0040963251E5}";

// Each name of an enumeration passes through a slot of this many bytes.
constexpr std::size_t kNameSlotSize = 260;

// No network, no messages on standard error: the file is outside input. Blank text between elements is dropped so that a saved
// file is indented consistently.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

std::atomic<int> parserAvailable{-1};

const xmlChar* Xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const char* Text(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// What libxml2 hands over is freed however the call is left, an exception
// included.
struct XmlRelease {
    void operator()(xmlChar* text) const { xmlFree(text); }
    void operator()(xmlDocPtr document) const { xmlFreeDoc(document); }
    void operator()(xmlParserCtxtPtr parser) const { xmlFreeParserCtxt(parser); }
    void operator()(xmlXPathContextPtr context) const { xmlXPathFreeContext(context); }
    void operator()(xmlXPathObjectPtr object) const { xmlXPathFreeObject(object); }
};
template <typename T>
using XmlOwned = std::unique_ptr<T, XmlRelease>;

void InitialiseParser() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void DiscardError(void*, xmlErrorPtr) {}

// The system never writes a document type declaration, and only one can
// declare entities, whose expansion could make a file of some hundred
// kilobytes cost gigabytes and minutes under the lock. A file that holds one
// is taken for a file that does not parse: the parse stops at the
// declaration, before anything it declares is read.
struct RefusedDocumentType {
    bool seen = false;
    int line = 0;
    int position = 0;
};

// "Error 0x... on line ..., position ...\r\nReason: ...", the reason without
// the line end the parser gives it.
std::string ParseErrorText(int code, int line, int position, const char* reason) {
    char head[96];
    std::snprintf(head, sizeof head, "Error 0x%.8X on line %d, position %d\r\nReason: ", static_cast<unsigned>(code),
                  line, position);
    std::string text = head;
    text += reason ? reason : "";
    while (text.back() == '\n' || text.back() == '\r') text.pop_back();
    return text;
}

void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* refused = static_cast<RefusedDocumentType*>(parser->_private);
    refused->seen = true;
    refused->line = xmlSAX2GetLineNumber(parser);
    refused->position = xmlSAX2GetColumnNumber(parser);
    parser->wellFormed = 0;
    xmlStopParser(parser);
}

std::string Utf8(LPCWSTR text) { return Utf8FromWide(std::u16string_view(text)); }

const char* TypeText(int type) {
    switch (type) {
        case SettingTypeBoolean: return "boolean";
        case SettingTypeNumerical: return "numerical";
        default: return "string";
    }
}

// One query context on a document, with the comparison function and the
// name variables bound.
class SettingsQuery {
public:
    SettingsQuery(xmlDocPtr document, const std::string& category, const std::string* name)
        : context_(xmlXPathNewContext(document)) {
        if (!context_) return;
        context_->node = reinterpret_cast<xmlNodePtr>(document);
        context_->error = DiscardError;
        ready_ = RegisterSettingNameCompare(context_.get()) && Bind("category", category) &&
                 (!name || Bind("name", *name));
    }

    // Every node the query selects, in document order; nothing when the
    // query could not run.
    std::optional<std::vector<xmlNodePtr>> All(const char* query) {
        if (!ready_) return std::nullopt;
        const XmlOwned<xmlXPathObject> result(xmlXPathEvalExpression(Xml(query), context_.get()));
        if (!result || result->type != XPATH_NODESET) return std::nullopt;
        std::vector<xmlNodePtr> nodes;
        if (xmlNodeSetPtr set = result->nodesetval) nodes.assign(set->nodeTab, set->nodeTab + set->nodeNr);
        return nodes;
    }

    xmlNodePtr First(const char* query) {
        auto nodes = All(query);
        return nodes && !nodes->empty() ? nodes->front() : nullptr;
    }

private:
    bool Bind(const char* variable, const std::string& value) {
        xmlXPathObjectPtr object = xmlXPathNewString(Xml(value.c_str()));
        if (!object) return false;
        if (xmlXPathRegisterVariable(context_.get(), Xml(variable), object) != 0) {
            xmlXPathFreeObject(object);
            return false;
        }
        return true;
    }

    XmlOwned<xmlXPathContext> context_;
    bool ready_ = false;
};

std::string AttributeText(xmlNodePtr node, const char* attribute) {
    const XmlOwned<xmlChar> value(xmlGetNoNsProp(node, Xml(attribute)));
    return value ? Text(value.get()) : "";
}

std::string AnsiFromUtf8(const std::string& text) { return AnsiFromWide(WideFromUtf8(text)); }

}  // namespace

// The lock of one load or save: the write lock when a write holds it, else a
// mutex object of its own for this step alone.
class XmlSettingsFile::ScopedLock {
public:
    explicit ScopedLock(SettingsFileMutex* writeLock) {
        if (writeLock && writeLock->Held()) {
            held_ = true;
            return;
        }
        own_.emplace();
        held_ = own_->Lock(SettingsFileMutex::kWaitMs);
    }
    bool Held() const { return held_; }

private:
    std::optional<SettingsFileMutex> own_;
    bool held_ = false;
};

void XmlSettingsFile::DocumentRelease::operator()(_xmlDoc* document) const { xmlFreeDoc(document); }

XmlSettingsFile::XmlSettingsFile() = default;
XmlSettingsFile::~XmlSettingsFile() = default;

bool XmlSettingsFile::IsXmlParserAvailable() {
    int known = parserAvailable.load();
    if (known >= 0) return known == 1;
    HKEY key = nullptr;
    const bool available = RegOpenKeyExA(HKEY_CLASSES_ROOT, kParserClassKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (available) RegCloseKey(key);
    parserAvailable.store(available ? 1 : 0);
    return available;
}

void XmlSettingsFile::ForgetXmlParserAvailability() { parserAvailable.store(-1); }

std::u16string XmlSettingsFile::CategoryPath(LPCWSTR root, LPCWSTR category) {
    std::u16string path = root ? root : u"";
    if (path.empty() || path.back() != u'\\') path.push_back(u'\\');
    std::u16string_view tail = category ? category : u"";
    if (!tail.empty() && tail.front() == u'\\') tail.remove_prefix(1);
    path.append(tail);
    while (!path.empty() && path.back() == u'\\') path.pop_back();
    return path;
}

bool XmlSettingsFile::Open() {
    const auto folder = GetSettingsFolder();
    if (!folder) return false;
    path_ = *folder + GetSettingsFileName();
    if (!IsXmlParserAvailable()) return false;
    InitialiseParser();

    std::string bytes;
    {
        ScopedLock lock(writeLock_.get());
        if (!lock.Held()) return false;
        switch (ReadSettingsFileBytes(path_, bytes)) {
            case SettingsFileState::Missing:
                // The first use on this machine: an empty document, saved
                // while the lock still keeps every other process from
                // creating (and so replacing) a file of its own.
                return LoadXml(kNewDocument) && SaveLocked();
            case SettingsFileState::Unreadable:
                return false;
            case SettingsFileState::Read:
                break;
        }
    }
    // A damaged file fails here and stays as it is: it is never replaced.
    return Parse(bytes.data(), bytes.size());
}

bool XmlSettingsFile::LoadXml(const char* text) { return Parse(text, std::strlen(text)); }

bool XmlSettingsFile::Parse(const char* bytes, std::size_t size) {
    document_.reset();
    if (size > kMaxSettingsFileBytes) return false;
    // An empty text makes no parser at all; it is no document either.
    const XmlOwned<xmlParserCtxt> parser(size > 0 ? xmlCreateMemoryParserCtxt(bytes, static_cast<int>(size))
                                                   : nullptr);
    if (!parser) {
        lastParseError_ = ParseErrorText(XML_ERR_DOCUMENT_EMPTY, 1, 1, "Document is empty");
        return false;
    }
    xmlCtxtUseOptions(parser.get(), kParseOptions);
    RefusedDocumentType refused;
    parser->_private = &refused;
    parser->sax->internalSubset = RefuseDocumentType;
    xmlParseDocument(parser.get());
    XmlOwned<xmlDoc> document(parser->myDoc);
    parser->myDoc = nullptr;
    if (refused.seen) {
        lastParseError_ = ParseErrorText(XML_ERR_USER_STOP, refused.line, refused.position,
                                         "a document type declaration is not accepted");
        return false;
    }
    if (!document || !parser->wellFormed) {
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        lastParseError_ = error ? ParseErrorText(error->code, error->line, error->int2, error->message)
                                : ParseErrorText(0, 0, 0, nullptr);
        return false;
    }
    document_.reset(document.release());
    return true;
}

bool XmlSettingsFile::SaveFile() {
    if (!document_ || path_.empty()) return false;
    ScopedLock lock(writeLock_.get());
    return lock.Held() && SaveLocked();
}

bool XmlSettingsFile::SaveLocked() {
    if (!document_ || path_.empty()) return false;
    xmlChar* dumped = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(document_.get(), &dumped, &size, "UTF-8", 1);
    const XmlOwned<xmlChar> bytes(dumped);
    return bytes && size > 0 && ReplaceSettingsFile(path_, Text(bytes.get()), static_cast<std::size_t>(size));
}

bool XmlSettingsFile::Exists(LPCWSTR root, LPCWSTR category, LPCWSTR name) {
    return FalseOnException([&] {
        if (!category || !name || !Open()) return false;
        const std::string path = Utf8(CategoryPath(root, category).c_str());
        const std::string setting = Utf8(name);
        return SettingsQuery(document_.get(), path, &setting).First(kFindSetting) != nullptr;
    });
}

bool XmlSettingsFile::ReadValue(LPCWSTR root, LPCWSTR category, LPCWSTR name, std::u16string& text) {
    text.clear();
    return FalseOnException([&] {
        std::string value;
        if (!ReadValueUtf8(root, category, name, value)) return false;
        text = WideFromUtf8(value);
        return true;
    });
}

bool XmlSettingsFile::ReadValueUtf8(LPCWSTR root, LPCWSTR category, LPCWSTR name, std::string& value) {
    if (!category || !name || !Open()) return false;
    const std::string path = Utf8(CategoryPath(root, category).c_str());
    const std::string setting = Utf8(name);
    xmlNodePtr node = SettingsQuery(document_.get(), path, &setting).First(kFindSetting);
    // An element without any attribute is no setting that can be read.
    if (!node || !node->properties) return false;
    value = AttributeText(node, "value");
    return true;
}

bool XmlSettingsFile::ReadInt(LPCWSTR root, LPCWSTR category, LPCWSTR name, int& value) {
    return FalseOnException([&] {
        std::string text;
        if (!ReadValueUtf8(root, category, name, text)) return false;
        value = ParseStoredInt(text);
        return true;
    });
}

bool XmlSettingsFile::ReadString(LPCWSTR root, LPCWSTR category, LPCWSTR name, char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    return FalseOnException([&] {
        std::string text;
        if (!ReadValueUtf8(root, category, name, text)) return false;
        const std::string ansi = AnsiFromUtf8(text);
        if (ansi.size() + 1 > static_cast<std::size_t>(size)) return false;
        std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
        return true;
    });
}

bool XmlSettingsFile::BeginWrite() {
    writeLock_ = std::make_unique<SettingsFileMutex>();
    if (writeLock_->Lock(SettingsFileMutex::kWaitMs)) return true;
    writeLock_.reset();
    return false;
}

void XmlSettingsFile::EndWrite() { writeLock_.reset(); }

bool XmlSettingsFile::WriteValue(LPCWSTR root, LPCWSTR category, LPCWSTR name, int type, LPCWSTR text) {
    if (!category || !name || !text) return false;
    const bool written = FalseOnException([&] {
        if (!BeginWrite() || !Open()) return false;
        const std::string path = Utf8(CategoryPath(root, category).c_str());
        const std::string setting = Utf8(name);
        const std::string value = Utf8(text);
        if (xmlNodePtr node = SettingsQuery(document_.get(), path, &setting).First(kFindSetting)) {
            // A setting keeps its type; one without a value attribute keeps
            // having none.
            if (xmlHasProp(node, Xml("value"))) xmlSetProp(node, Xml("value"), Xml(value.c_str()));
            return SaveFile();
        }
        return CreateSetting(path, setting, type, value) && SaveFile();
    });
    EndWrite();
    return written;
}

bool XmlSettingsFile::WriteInt(LPCWSTR root, LPCWSTR category, LPCWSTR name, int type, int value) {
    // A sign and ten digits at most.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    char16_t text[sizeof digits + 1];
    std::copy(digits, end, text);
    text[end - digits] = u'\0';
    return WriteValue(root, category, name, type, text);
}

bool XmlSettingsFile::WriteString(LPCWSTR root, LPCWSTR category, LPCWSTR name, int type, LPCWSTR text) {
    return WriteValue(root, category, name, type, text);
}

bool XmlSettingsFile::CreateSetting(const std::string& categoryPath, const std::string& name, int type,
                                    const std::string& text) {
    xmlDocPtr document = document_.get();
    SettingsQuery query(document, categoryPath, &name);
    xmlNodePtr category = query.First(kExactCategory);
    if (!category) {
        xmlNodePtr root = query.First(kRootElement);
        if (!root) return false;
        category = xmlNewDocNode(document, nullptr, Xml("category"), nullptr);
        if (!category) return false;
        xmlNewProp(category, Xml("name"), Xml(categoryPath.c_str()));
        if (!xmlAddChild(root, category)) {
            xmlFreeNode(category);
            return false;
        }
    }
    xmlNodePtr setting = xmlNewDocNode(document, nullptr, Xml("setting"), nullptr);
    if (!setting) return false;
    xmlNewProp(setting, Xml("name"), Xml(name.c_str()));
    xmlNewProp(setting, Xml("type"), Xml(TypeText(type)));
    xmlNewProp(setting, Xml("value"), Xml(text.c_str()));
    if (!xmlAddChild(category, setting)) {
        xmlFreeNode(setting);
        return false;
    }
    return true;
}

bool XmlSettingsFile::Delete(LPCWSTR root, LPCWSTR category, LPCWSTR name) {
    if (!category || !name) return false;
    const bool deleted = FalseOnException([&] {
        if (!BeginWrite() || !Open()) return false;
        const std::string path = Utf8(CategoryPath(root, category).c_str());
        const std::string setting = Utf8(name);
        SettingsQuery query(document_.get(), path, &setting);
        if (!query.First(kExactCategory)) return false;
        xmlNodePtr node = query.First(kExactSetting);
        if (!node) return false;
        xmlUnlinkNode(node);
        xmlFreeNode(node);
        return SaveFile();
    });
    EndWrite();
    return deleted;
}

std::optional<std::vector<std::string>> XmlSettingsFile::SettingNames(LPCWSTR root, LPCWSTR category) {
    if (!category || !Open()) return std::nullopt;
    const std::string path = Utf8(CategoryPath(root, category).c_str());
    auto nodes = SettingsQuery(document_.get(), path, nullptr).All(kAllSettings);
    if (!nodes) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(nodes->size());
    for (xmlNodePtr node : *nodes) names.push_back(AttributeText(node, "name"));
    return names;
}

bool XmlSettingsFile::CountSettings(LPCWSTR root, LPCWSTR category, int& count) {
    return FalseOnException([&] {
        const auto names = SettingNames(root, category);
        if (!names) return false;
        count = static_cast<int>(names->size());
        return true;
    });
}

bool XmlSettingsFile::EnumerateNames(LPCWSTR root, LPCWSTR category, char* buffer, int& size) {
    return FalseOnException([&] { return EnumerateNamesInto(root, category, buffer, size); });
}

bool XmlSettingsFile::EnumerateNamesInto(LPCWSTR root, LPCWSTR category, char* buffer, int& size) {
    const auto names = SettingNames(root, category);
    if (!names) return false;
    std::vector<std::string> ansiNames;
    ansiNames.reserve(names->size());
    std::size_t sum = 0;
    for (const std::string& name : *names) {
        ansiNames.push_back(AnsiFromUtf8(name));
        // A name that cannot fit its slot fails the list rather than overrun.
        if (ansiNames.back().size() >= kNameSlotSize) return false;
        sum += ansiNames.back().size() + 1;
    }
    const bool found = !ansiNames.empty();
    if (!buffer) {
        size = static_cast<int>(sum + 2);
        return found;
    }
    // The names are appended to the text already in the buffer; all of it,
    // with the NUL, must fit the caller's size.
    if (size <= 0) return false;
    const std::size_t capacity = static_cast<std::size_t>(size);
    const std::size_t existing = strnlen(buffer, capacity);
    if (existing + sum + 1 > capacity) return false;
    char* out = buffer + existing;
    for (const std::string& name : ansiNames) {
        std::memcpy(out, name.data(), name.size());
        out += name.size();
        *out++ = '|';
    }
    *out = '\0';
    return found;
}
