// The settings file is outside input: whatever it holds, the store neither
// crashes, hangs nor reaches outside the file, and a file it cannot parse
// stays exactly as it is.

#include "settings_test_support.h"

#include <settings/settings_accessor.h>

#include <ovx/testing/fifo.h>
#include <ovx/testing/machine.h>

#include <algorithm>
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

constexpr std::size_t kLargestReadFile = std::size_t{16} << 20;

// The document with comments between its elements, `size` bytes in all.
std::string PaddedTo(std::size_t size) {
    const std::string document = Wrap("", "768");
    std::string padding;
    while (padding.size() + document.size() < size) {
        const std::size_t left = size - document.size() - padding.size();
        if (left < 8) {
            padding.append(left, '\n');
            break;
        }
        padding += "<!--" + std::string(std::min<std::size_t>(left, 65536) - 7, 'c') + "-->";
    }
    return padding + document;
}

// The text (ASCII here) in UTF-16, little-endian, after a byte order mark.
std::string Utf16(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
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
        // The system never writes a document type declaration: a file with
        // one, and so any entity declaration, is a file that does not parse.
        HostileCase{"ExternalDtd",
                    [] { return Wrap("<!DOCTYPE OVXSettings SYSTEM \"file://" + SecretPath() + "\">", "768"); }, false,
                    ""},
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
        HostileCase{"InternalEntity", [] { return Wrap("<!DOCTYPE OVXSettings [<!ENTITY p \"768\">]>", "&p;"); }, false,
                    ""},
        HostileCase{"DocumentTypeAlone", [] { return Wrap("<!DOCTYPE OVXSettings>", "768"); }, false, ""},
        HostileCase{"DocumentTypeInUtf16", [] { return Utf16(Wrap("<!DOCTYPE OVXSettings>", "768")); }, false, ""},
        HostileCase{"Utf16", [] { return Utf16(Wrap("", "768")); }, true, "768"},
        // A flat expansion: one entity of 100 KB referenced 3000 times in a
        // name every query compares, 300 MB when expanded.
        HostileCase{"EntityExpandedFlat",
                    [] {
                        std::string names;
                        for (int i = 0; i < 3000; ++i) names += "&big;";
                        return "<!DOCTYPE OVXSettings [<!ENTITY big \"" + std::string(100 * 1024, 'x') + "\">]>" +
                               "<OVXSettings><category name=\"Software\\Tamvik Technologies, Inc.\\OVX\\OVX\">"
                               "<setting type=\"string\" value=\"1\" name=\"" +
                               names +
                               "\"/><setting name=\"PORT\" type=\"numerical\" value=\"768\"/></category>"
                               "</OVXSettings>";
                    },
                    false, ""},
        // A settings file of the system holds some tens of kilobytes; 16 MiB
        // is the most that is read. A larger file is refused from its size.
        HostileCase{"LargestReadFile", [] { return PaddedTo(kLargestReadFile); }, true, "768"},
        HostileCase{"OneByteOverTheLargest", [] { return PaddedTo(kLargestReadFile + 1); }, false, ""},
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

// A FIFO under the settings file's name: nothing ever writes to it, so a
// reader that opened it would wait for ever, holding the settings lock that
// every process's settings calls need.
TEST_F(SettingsStoreTest, AFifoAsTheSettingsFileIsUnreadableAtOnce) {
    ASSERT_TRUE(ovx::testing::MakeFifo(SettingsFileHostPath()));
    SettingsAccessor settings;
    char port[256] = "default";
    bool read = true, written = true;
    EXPECT_TRUE(ovx::testing::ReturnsWithin(1000, {SettingsFileHostPath()}, [&] {
        read = settings.ReadString("OVX", "PORT", port, sizeof port);
        written = settings.WriteInt("OVX", "RAMPUP", 8);
    }));
    EXPECT_FALSE(read);
    EXPECT_STREQ(port, "default");
    EXPECT_FALSE(written);
}

}  // namespace
