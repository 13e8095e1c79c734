#pragma once
// Test support for the settings store: a clean settings folder per test and
// an independent reading of the settings file (libxml2's tree, not the
// store's queries).

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// One element of the file with its attributes in document order.
struct StoredElement {
    std::string element;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string Attribute(const std::string& name) const;
    bool Has(const std::string& name) const;
};
struct StoredCategory {
    StoredElement element;
    std::vector<StoredElement> settings;
};
struct StoredFile {
    bool parsed = false;
    std::string rootName;
    std::vector<StoredCategory> categories;
};

// The settings file's Windows and host paths.
std::string SettingsFileWindowsPath();
std::string SettingsFileHostPath();
std::string SettingsFolderHostPath();

bool SettingsFileExists();
std::string ReadSettingsFileBytes();
void WriteSettingsFileBytes(const std::string& bytes);
StoredFile ReadStoredFile();
// Names of the files in the settings folder.
std::vector<std::string> SettingsFolderEntries();

// Every test starts with the settings folder empty, the parser's class key
// present, and the store's remembered parser answer forgotten.
class SettingsStoreTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static void RemoveParserKey();
};
