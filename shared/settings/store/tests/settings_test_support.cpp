/*
 * Gives the store's tests their fixtures: host paths of the settings file, raw byte reads and
 * writes of it, a libxml2 parse of it into categories and settings with their attributes, and a
 * listing of its folder. SetUp of SettingsStoreTest empties the settings folder, creates the
 * parser class key and calls XmlSettingsFile::ForgetXmlParserAvailability. RemoveParserKey deletes
 * that key and calls it again, and TearDown calls it once more, so no answer from one test carries
 * into the next.
 */
#include "settings_test_support.h"

#include <settings/settings_location.h>
#include <settings/xml_settings_file.h>

#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>
#include <win/registry.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
constexpr char kParserClassKey[] = "CLSID\\{88D969C0-F192-11D4-A65F-0040963251E5}";
}

std::string StoredElement::Attribute(const std::string& name) const {
    // The first attribute of that name wins; a missing attribute gives the same empty string as an
    // empty one, which Has tells apart.
    for (const auto& [key, value] : attributes)
        if (key == name) return value;
    return {};
}

bool StoredElement::Has(const std::string& name) const {
    for (const auto& attribute : attributes)
        if (attribute.first == name) return true;
    return false;
}

// With no settings folder, value_or("") leaves just the bare file name.
std::string SettingsFileWindowsPath() { return GetSettingsFolder().value_or("") + "OVXSettings.xml"; }
std::string SettingsFileHostPath() { return ovx::platform::HostPath(SettingsFileWindowsPath()); }
std::string SettingsFolderHostPath() { return ovx::platform::HostPath(GetSettingsFolder().value_or("")); }

bool SettingsFileExists() { return std::filesystem::exists(SettingsFileHostPath()); }

std::string ReadSettingsFileBytes() {
    std::ifstream in(SettingsFileHostPath(), std::ios::binary);
    std::ostringstream bytes;
    // A file that does not exist reads as an empty string, the same as an empty file.
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteSettingsFileBytes(const std::string& bytes) {
    std::ofstream out(SettingsFileHostPath(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

namespace {
StoredElement ReadElement(xmlNodePtr node) {
    StoredElement element;
    element.element = reinterpret_cast<const char*>(node->name);
    for (xmlAttrPtr a = node->properties; a; a = a->next) {
        // With inLine set to 1, entity references in the value are substituted; a null result is
        // stored as "".
        xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
        element.attributes.emplace_back(reinterpret_cast<const char*>(a->name),
                                        value ? reinterpret_cast<const char*>(value) : "");
        xmlFree(value);
    }
    return element;
}
}  // namespace

StoredFile ReadStoredFile() {
    StoredFile file;
    const std::string bytes = ReadSettingsFileBytes();
    // XML_PARSE_NONET keeps the parser off the network, and errors and warnings are silenced.
    xmlDocPtr document = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "settings.xml", nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // A document that does not parse yields parsed false with no categories.
    if (!document) return file;
    file.parsed = true;
    xmlNodePtr root = xmlDocGetRootElement(document);
    file.rootName = root ? reinterpret_cast<const char*>(root->name) : "";
    // Only element children of the root become categories and only their element children become
    // settings; text, comments and deeper elements are skipped.
    for (xmlNodePtr c = root ? root->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        StoredCategory category{ReadElement(c), {}};
        for (xmlNodePtr s = c->children; s; s = s->next)
            if (s->type == XML_ELEMENT_NODE) category.settings.push_back(ReadElement(s));
        file.categories.push_back(std::move(category));
    }
    xmlFreeDoc(document);
    return file;
}

std::vector<std::string> SettingsFolderEntries() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(SettingsFolderHostPath(), error))
        names.push_back(entry.path().filename().string());
    return names;
}

void SettingsStoreTest::SetUp() {
    ASSERT_TRUE(GetSettingsFolder().has_value());
    const std::filesystem::path folder = SettingsFolderHostPath();
    // Only ever a folder inside this test's own machine root is emptied.
    ASSERT_EQ(folder.string().rfind(ovx::testing::RootPath() + "/", 0), 0u) << folder;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    HKEY key = nullptr;
    // The key is created for every test, then the cached availability is cleared so it is checked
    // again.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kParserClassKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    XmlSettingsFile::ForgetXmlParserAvailability();
}

void SettingsStoreTest::TearDown() { XmlSettingsFile::ForgetXmlParserAvailability(); }

void SettingsStoreTest::RemoveParserKey() {
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kParserClassKey);
    XmlSettingsFile::ForgetXmlParserAvailability();
}
