// The package's ModemManager rule and the port reader agree on which USB devices are the card:
// for each product text a USB modem may report, the reader takes its port for the card exactly
// when the built 77-kavanti.rules tags it ID_MM_DEVICE_IGNORE=1.
#include "platform/ports/KPorts.h"
#include "support/FakeSysfs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <regex>

namespace {

// The product patterns of the rule's lines that set the tag (udev globs, "|" for either).
std::vector<std::string> IgnoredProducts(const std::string& rule)
{
    std::vector<std::string> patterns;
    const std::regex line(R"re(ATTRS\{product\}=="([^"]*)".*ENV\{ID_MM_DEVICE_IGNORE\}="1")re");
    std::istringstream in(rule);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (l.empty() || l[0] == '#' || !std::regex_search(l, m, line)) continue;
        std::istringstream alternatives(m[1].str());
        for (std::string p; std::getline(alternatives, p, '|');) patterns.push_back(p);
    }
    return patterns;
}

bool RuleTags(const std::vector<std::string>& patterns, const std::string& product)
{
    for (const auto& p : patterns)
        if (fnmatch(p.c_str(), product.c_str(), 0) == 0) return true;
    return false;
}

} // namespace

TEST(ModemManagerRule, TagsExactlyTheUsbCardsTheReaderTakes)
{
    const std::string rule = ReadFileText(KAVANTI_UDEV_RULE);
    ASSERT_NE(rule.find("ACTION!="), std::string::npos) << KAVANTI_UDEV_RULE;
    EXPECT_EQ(rule, KPorts::ModemManagerIgnoreRule()) << "the built rule is the table's";
    const std::vector<std::string> patterns = IgnoredProducts(rule);
    ASSERT_EQ(patterns.size(), std::size(KPorts::kCardUsbProducts));

    // Products as USB modems report them: the card, its later models, and other modems that
    // ModemManager must keep.
    for (const std::string product : {"Slipper", "Slipper II", "SlipperUSB 2", "SUNTAC Slipper", "slipper",
                                      "Slip", "USB Modem", "Huawei Mobile", "Slipper\t"}) {
        SCOPED_TRACE(product);
        SandboxRoot root;
        FakeSysfs sysfs(root.Path());
        const auto usb = sysfs.Device("pci0000:00/0000:00:14.0/usb1/1-2", "usb");
        sysfs.Attribute(usb, "product", product);
        sysfs.Device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "usb");
        sysfs.Tty("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");
        KPorts::PortRecord card;
        const bool reader = KPorts::FindCardPort(card);
        // udev drops trailing white space from an attribute before matching, as the reader does.
        std::string attr = product;
        while (!attr.empty() && std::isspace(static_cast<unsigned char>(attr.back()))) attr.pop_back();
        EXPECT_EQ(RuleTags(patterns, attr), reader) << "reader: " << (reader ? card.moduleName : "no card");
    }
}
