#include <settings/xml_settings_file.h>

#include <settings/settings_file_mutex.h>
#include <settings/settings_location.h>

#include "settings_file_io.h"
#include "settings_name_compare.h"
#include "settings_text.h"

#include <win/registry.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <atomic>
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

// No network, no entity expansion, no messages on standard error: the file
// is outside input. Blank text between elements is dropped so that a saved
// file is indented consistently.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

std::atomic<int> parserAvailable{-1};

const xmlChar* Xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const char* Text(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

void InitialiseParser() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void DiscardError(void*, xmlErrorPtr) {}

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
        ready_ = RegisterSettingNameCompare(context_) && Bind("category", category) && (!name || Bind("name", *name));
    }
    ~SettingsQuery() {
        if (context_) xmlXPathFreeContext(context_);
    }
    SettingsQuery(const SettingsQuery&) = delete;
    SettingsQuery& operator=(const SettingsQuery&) = delete;

    // Every node the query selects, in document order; nothing when the
    // query could not run.
    std::optional<std::vector<xmlNodePtr>> All(const char* query) {
        if (!ready_) return std::nullopt;
        xmlXPathObjectPtr result = xmlXPathEvalExpression(Xml(query), context_);
        if (!result) return std::nullopt;
        std::optional<std::vector<xmlNodePtr>> nodes;
        if (result->type == XPATH_NODESET) {
            nodes.emplace();
            if (xmlNodeSetPtr set = result->nodesetval) nodes->assign(set->nodeTab, set->nodeTab + set->nodeNr);
        }
        xmlXPathFreeObject(result);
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
        if (xmlXPathRegisterVariable(context_, Xml(variable), object) != 0) {
            xmlXPathFreeObject(object);
            return false;
        }
        return true;
    }

    xmlXPathContextPtr context_;
    bool ready_ = false;
};

std::string AttributeText(xmlNodePtr node, const char* attribute) {
    xmlChar* value = xmlGetNoNsProp(node, Xml(attribute));
    std::string text = value ? Text(value) : "";
    xmlFree(value);
    return text;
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
    if (size > static_cast<std::size_t>(INT32_MAX)) return false;
    xmlResetLastError();
    xmlDocPtr document = xmlReadMemory(bytes, static_cast<int>(size), GetSettingsFileName(), nullptr, kParseOptions);
    if (!document) {
        const xmlError* error = xmlGetLastError();
        std::string reason = error && error->message ? error->message : "";
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
        char description[96];
        std::snprintf(description, sizeof description, "Error 0x%.8X on line %d, position %d\r\nReason: ",
                      error ? static_cast<unsigned>(error->code) : 0u, error ? error->line : 0, error ? error->int2 : 0);
        lastParseError_ = description + reason;
        return false;
    }
    document_.reset(document);
    return true;
}

bool XmlSettingsFile::SaveFile() {
    if (!document_ || path_.empty()) return false;
    ScopedLock lock(writeLock_.get());
    return lock.Held() && SaveLocked();
}

bool XmlSettingsFile::SaveLocked() {
    if (!document_ || path_.empty()) return false;
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(document_.get(), &bytes, &size, "UTF-8", 1);
    if (!bytes) return false;
    const bool saved = size > 0 && ReplaceSettingsFile(path_, Text(bytes), static_cast<std::size_t>(size));
    xmlFree(bytes);
    return saved;
}

bool XmlSettingsFile::Exists(LPCWSTR root, LPCWSTR category, LPCWSTR name) {
    if (!category || !name || !Open()) return false;
    const std::string path = Utf8(CategoryPath(root, category).c_str());
    const std::string setting = Utf8(name);
    return SettingsQuery(document_.get(), path, &setting).First(kFindSetting) != nullptr;
}

bool XmlSettingsFile::ReadValue(LPCWSTR root, LPCWSTR category, LPCWSTR name, std::u16string& text) {
    text.clear();
    std::string value;
    if (!ReadValueUtf8(root, category, name, value)) return false;
    text = WideFromUtf8(value);
    return true;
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
    std::string text;
    if (!ReadValueUtf8(root, category, name, text)) return false;
    value = ParseStoredInt(text);
    return true;
}

bool XmlSettingsFile::ReadString(LPCWSTR root, LPCWSTR category, LPCWSTR name, char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    std::string text;
    if (!ReadValueUtf8(root, category, name, text)) return false;
    const std::string ansi = AnsiFromUtf8(text);
    if (ansi.size() + 1 > static_cast<std::size_t>(size)) return false;
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    return true;
}

bool XmlSettingsFile::BeginWrite() {
    writeLock_ = std::make_unique<SettingsFileMutex>();
    if (writeLock_->Lock(SettingsFileMutex::kWaitMs)) return true;
    writeLock_.reset();
    return false;
}

void XmlSettingsFile::EndWrite() { writeLock_.reset(); }

bool XmlSettingsFile::WriteValue(LPCWSTR root, LPCWSTR category, LPCWSTR name, int type, LPCWSTR text) {
    if (!category || !name || !text || !BeginWrite()) return false;
    bool written = false;
    if (Open()) {
        const std::string path = Utf8(CategoryPath(root, category).c_str());
        const std::string setting = Utf8(name);
        const std::string value = Utf8(text);
        if (xmlNodePtr node = SettingsQuery(document_.get(), path, &setting).First(kFindSetting)) {
            // A setting keeps its type; one without a value attribute keeps
            // having none.
            if (xmlHasProp(node, Xml("value"))) xmlSetProp(node, Xml("value"), Xml(value.c_str()));
            written = SaveFile();
        } else {
            written = CreateSetting(path, setting, type, value) && SaveFile();
        }
    }
    EndWrite();
    return written;
}

bool XmlSettingsFile::WriteInt(LPCWSTR root, LPCWSTR category, LPCWSTR name, int type, int value) {
    const std::string digits = std::to_string(value);
    const std::u16string text(digits.begin(), digits.end());
    return WriteValue(root, category, name, type, text.c_str());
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
    if (!category || !name || !BeginWrite()) return false;
    bool deleted = false;
    if (Open()) {
        const std::string path = Utf8(CategoryPath(root, category).c_str());
        const std::string setting = Utf8(name);
        SettingsQuery query(document_.get(), path, &setting);
        if (query.First(kExactCategory)) {
            if (xmlNodePtr node = query.First(kExactSetting)) {
                xmlUnlinkNode(node);
                xmlFreeNode(node);
                deleted = SaveFile();
            }
        }
    }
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
    const auto names = SettingNames(root, category);
    if (!names) return false;
    count = static_cast<int>(names->size());
    return true;
}

bool XmlSettingsFile::EnumerateNames(LPCWSTR root, LPCWSTR category, char* buffer, int& size) {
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
