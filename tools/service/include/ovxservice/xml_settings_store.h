#pragma once
// The shared settings file as the diagnostic utility's settings readers
// see it for the installation that keeps its settings there. Only the
// utility links this piece (the firmware programmer has no settings store).

#include <ovxservice/service_settings.h>

namespace ovxservice {

class XmlSettingsStore final : public SharedSettingsStore {
public:
    bool ReadInt(const char* category, const char* key, int& value) const override;
    bool ReadString(const char* category, const char* key, std::string& value) const override;
    bool WriteInt(const char* category, const char* key, int value) const override;
};

// Installs the process's XmlSettingsStore for the settings readers.
void UseXmlSettingsStore();

}  // namespace ovxservice
