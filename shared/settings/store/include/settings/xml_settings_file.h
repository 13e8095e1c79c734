#pragma once
// The settings file "OVXSettings.xml": one XML document shared by every
// process of the machine,
//
//   <OVXSettings>
//     <category name="Software\Tamvik Technologies, Inc.\OVX\OVX">
//       <setting name="EXP_TIME" type="numerical" value="15"/>
//     </category>
//   </OVXSettings>
//
// An XmlSettingsFile lives for one accessor call: every operation loads the
// file anew (creating it when there is none), and every change saves it at
// once. Nothing is cached between calls.
//
// Names and texts cross this interface as wide (UTF-16) text; ReadString and
// EnumerateNames fill 8-bit buffers in the ANSI code page. No call throws: a
// failure of any kind is a false result that changed nothing. Reading, testing,
// writing, counting and enumerating find category and setting names without
// regard to case; creating and deleting compare them exactly.

#include <win/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class SettingsFileMutex;
struct _xmlDoc;

// The `type` attribute of a new setting. Readers never look at it.
enum SettingType {
    SettingTypeBoolean = 0,    // "boolean"
    SettingTypeString = 1,     // "string"; also every code not listed here
    SettingTypeNumerical = 2,  // "numerical"
};

class XmlSettingsFile {
public:
    XmlSettingsFile();
    ~XmlSettingsFile();
    XmlSettingsFile(const XmlSettingsFile&) = delete;
    XmlSettingsFile& operator=(const XmlSettingsFile&) = delete;

    bool Exists(LPCWSTR root, LPCWSTR category, LPCWSTR name);
    // Clears `text`; true when the setting exists and has any attribute,
    // `text` then holding its `value` (empty when it has none).
    bool ReadValue(LPCWSTR root, LPCWSTR category, LPCWSTR name, std::u16string& text);
    // The value converted as atoi does; `value` is written only on success.
    bool ReadInt(LPCWSTR root, LPCWSTR category, LPCWSTR name, int& value);
    // The value in the ANSI code page with its NUL into a buffer of `size`
    // bytes; a value that does not fit fails and leaves the buffer as it was.
    bool ReadString(LPCWSTR root, LPCWSTR category, LPCWSTR name, char* buffer, int size);

    // Replaces the value of the setting, or creates the setting (and its
    // category) with type `type`; a setting found keeps its type. The lock
    // is held from the load to the save, so no other process's change made
    // in between is lost. True only when the file was saved.
    bool WriteValue(LPCWSTR root, LPCWSTR category, LPCWSTR name, int type, LPCWSTR text);
    bool WriteInt(LPCWSTR root, LPCWSTR category, LPCWSTR name, int type, int value);
    bool WriteString(LPCWSTR root, LPCWSTR category, LPCWSTR name, int type, LPCWSTR text);

    // Removes the setting, names compared exactly; its category stays, even
    // when empty. True when the setting was removed and the file saved.
    bool Delete(LPCWSTR root, LPCWSTR category, LPCWSTR name);

    // The settings of every category whose name matches; 0 and true for none.
    bool CountSettings(LPCWSTR root, LPCWSTR category, int& count);

    // With a null buffer, `size` receives the bytes the list needs: every
    // name's length plus one, plus two. With a buffer of `size` bytes, every
    // name followed by "|" is appended to the text already in it, then a NUL;
    // a list that does not fit fails and leaves the buffer as it was. True
    // when the category has at least one setting.
    bool EnumerateNames(LPCWSTR root, LPCWSTR category, char* buffer, int& size);

    // The name of the `category` element: the root with exactly one trailing
    // backslash added when it has none, then the category with one leading
    // backslash removed, then every trailing backslash of the whole trimmed.
    static std::u16string CategoryPath(LPCWSTR root, LPCWSTR category);

    // Whether the machine has the XML parser the store is written for (its
    // class key under HKEY_CLASSES_ROOT). Asked once per process.
    static bool IsXmlParserAvailable();
    // Forgets the remembered answer, so a test can ask again.
    static void ForgetXmlParserAvailability();

    // The description of the last failed parse ("Error 0x... on line ...").
    const std::string& LastParseError() const { return lastParseError_; }

private:
    struct DocumentRelease {
        void operator()(_xmlDoc* document) const;
    };
    class ScopedLock;

    bool Open();
    bool BeginWrite();
    void EndWrite();
    bool ReadValueUtf8(LPCWSTR root, LPCWSTR category, LPCWSTR name, std::string& value);
    std::optional<std::vector<std::string>> SettingNames(LPCWSTR root, LPCWSTR category);
    bool EnumerateNamesInto(LPCWSTR root, LPCWSTR category, char* buffer, int& size);
    bool LoadXml(const char* text);
    bool Parse(const char* bytes, std::size_t size);
    bool SaveFile();
    bool SaveLocked();  // the caller holds the lock
    bool CreateSetting(const std::string& categoryPath, const std::string& name, int type,
                       const std::string& text);

    std::unique_ptr<_xmlDoc, DocumentRelease> document_;
    // Held for the whole of a write, from the load to the save.
    std::unique_ptr<SettingsFileMutex> writeLock_;
    std::string path_;
    std::string lastParseError_;
};
