// The settings file is outside input: whatever it holds, the store neither
// crashes, hangs nor reaches outside the file, and a file it cannot parse
// stays exactly as it is.

#include "settings_test_support.h"

#include <settings/settings_accessor.h>

#include <ovx/testing/machine.h>

#include <fstream>
#include <string>

namespace {

struct HostileCase {
    const char* what;
    std::string (*bytes)();
    bool readable;
    const char* port;  // the value of OVX\PORT read back when readable
};

std::string Wrap(const std::string& prolog, const std::string& value) {
    return prolog + "<OVXSettings><category name=\"Software\\Tamvik Technologies, Inc.\\OVX\\OVX\">"
                    "<setting name=\"PORT\" type=\"numerical\" value=\"" +
           value + "\"/></category></OVXSettings>";
}

std::string SecretPath() { return ovx::testing::RootPath() + "/secret.txt"; }

class HostileSettingsFiles : public SettingsStoreTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileSettingsFiles, AreReadSafelyOrLeftAlone) {
    const HostileCase& c = GetParam();
    { std::ofstream(SecretPath()) << "SECRET"; }
    const std::string bytes = c.bytes();
    WriteSettingsFileBytes(bytes);
    SettingsAccessor settings;
    char port[256] = "default";
    EXPECT_EQ(settings.ReadString("OVX", "PORT", port, sizeof port), c.readable);
    EXPECT_EQ(std::string(port).find("SECRET"), std::string::npos) << "nothing outside the file is read";
    if (c.readable) {
        EXPECT_STREQ(port, c.port);
        EXPECT_TRUE(settings.WriteInt("OVX", "RAMPUP", 8));
    } else {
        EXPECT_STREQ(port, "default");
        EXPECT_FALSE(settings.WriteInt("OVX", "RAMPUP", 8));
        EXPECT_EQ(ReadSettingsFileBytes(), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSettingsFiles,
    testing::Values(
        HostileCase{"ExternalEntityInAValue",
                    [] {
                        return "<!DOCTYPE OVXSettings [<!ENTITY x SYSTEM \"file://" + SecretPath() + "\">]>" +
                               Wrap("", "&x;");
                    },
                    false, ""},
        HostileCase{"ExternalDtd",
                    [] { return Wrap("<!DOCTYPE OVXSettings SYSTEM \"file://" + SecretPath() + "\">", "768"); }, true,
                    "768"},
        HostileCase{"EntityExpansionBomb",
                    [] {
                        std::string dtd = "<!DOCTYPE OVXSettings [<!ENTITY a0 \"xxxxxxxxxx\">";
                        for (int i = 1; i < 12; ++i) {
                            dtd += "<!ENTITY a" + std::to_string(i) + " \"";
                            for (int k = 0; k < 10; ++k) dtd += "&a" + std::to_string(i - 1) + ";";
                            dtd += "\">";
                        }
                        return Wrap(dtd + "]>", "&a11;");
                    },
                    false, ""},
        HostileCase{"InternalEntity", [] { return Wrap("<!DOCTYPE OVXSettings [<!ENTITY p \"768\">]>", "&p;"); }, true,
                    "768"},
        HostileCase{"Latin1Declaration",
                    [] { return Wrap("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "caf\xE9"); }, true, "caf\xE9"},
        HostileCase{"ByteOrderMark", [] { return Wrap("\xEF\xBB\xBF", "768"); }, true, "768"},
        HostileCase{"MalformedUtf8", [] { return Wrap("", "caf\xE9"); }, false, ""},
        HostileCase{"NulByte", [] { return Wrap("", std::string("76\0" "8", 4)); }, false, ""},
        HostileCase{"DeepNesting",
                    [] {
                        std::string deep;
                        for (int i = 0; i < 20000; ++i) deep += "<d>";
                        return "<OVXSettings>" + deep;
                    },
                    false, ""},
        HostileCase{"CommentsAndInstructions",
                    [] { return Wrap("<!-- saved by hand --><?pi data?>", "&#55;68"); }, true, "768"},
        HostileCase{"TextAfterTheRoot", [] { return Wrap("", "768") + "trailing"; }, false, ""}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.what); });

}  // namespace
