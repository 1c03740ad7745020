/*
 * Tests KPorts' port listing against a fake sysfs tree built under a sandbox root. Each test lays
 * out device folders and tty links through FakeSysfs, then calls a listing or matching function
 * and checks what comes back. The fixture's helpers build three kinds of serial port: a USB-serial
 * modem, a PC Card modem and an on-board platform UART. Tests combine them to check naming,
 * ordering, the card-port rule, per-entry caching across repeated walks, network interface facts
 * and property matching. gtest builds the fixture, and so the root and the fake tree, anew for
 * each test.
 */
#include "platform/ports/KPorts.h"

#include "support/FakeSysfs.h"

#include <gtest/gtest.h>

namespace {

class PortsTest : public ::testing::Test {
protected:
    // Declared before sys so it is constructed first, since sys is built from root.Path().
    SandboxRoot root;
    FakeSysfs sys{root.Path()};

    // A USB modem behind a usb-serial converter: the product file sits two levels up.
    void UsbSerialModem(const std::string& tty, const std::string& usbDev, const std::string& product)
    {
        // The USB device hangs under a PCI USB controller, and its interface and the tty's folder
        // nest below it. A walk up from the tty passes the usb-serial folder, then the interface,
        // then the device folder.
        const std::string dev = "pci0000:00/0000:00:14.0/usb1/" + usbDev;
        auto d = sys.Device(dev, "usb");
        // An empty product leaves the attribute file out entirely; the first test relies on this
        // to show such an adapter keeps its plain ttyUSB name.
        if (!product.empty()) sys.Attribute(d, "product", product);
        sys.Device(dev + "/" + usbDev + ":1.0", "usb"); // the interface: usb bus, no product
        sys.Device(dev + "/" + usbDev + ":1.0/" + tty, "usb-serial");
        // The tty is linked at the deepest folder, so any walk upward starts at the usb-serial
        // node.
        sys.Tty(tty, dev + "/" + usbDev + ":1.0/" + tty);
    }
    void PcCardModem(const std::string& tty)
    {
        // The tty hangs directly on the pcmcia folder and has no attribute files; tests expect it
        // to be named pccard-modem and marked as a modem.
        sys.Device("pci0000:00/0000:00:1e.0/pcmcia_socket0/0.0", "pcmcia");
        sys.Tty(tty, "pci0000:00/0000:00:1e.0/pcmcia_socket0/0.0");
    }
    void PlatformSerial(const std::string& tty)
    {
        // Tests expect a tty here to keep its kernel name (ttyS0 stays ttyS0, with base ttyS) and
        // not to count as a modem.
        sys.Device("platform/serial8250", "platform");
        sys.Tty(tty, "platform/serial8250");
    }
};

TEST_F(PortsTest, SerialPortsAreNamedByTheFirstMatchingFolderOnTheWayUp)
{
    // Ports are made out of name order (ttyS4, ttyUSB0, ttyUSB1, ttyS0), while the expected rows
    // run ttyS0, ttyS4, ttyUSB0, ttyUSB1, so the listing must sort them.
    PcCardModem("ttyS4");
    UsbSerialModem("ttyUSB0", "1-1", "Slipper (PHS) v2");
    UsbSerialModem("ttyUSB1", "1-2", ""); // a USB adapter without a product text stays RS-232
    PlatformSerial("ttyS0");
    // A virtual console with no device folder is absent from the expected rows, so ports without
    // hardware are left out.
    sys.VirtualTty("tty1");

    std::vector<KPorts::SerialPortInfo> ports;
    ASSERT_EQ(KPorts::ListSerialPorts(ports), kStatusOK);
    struct Row {
        const char* tty;
        const char* base;
        const char* device;
        bool modem;
        const char* product;
    };
    // For the USB modem the device name is usbmodem followed by the product text with its spaces
    // and parentheses removed. productName is set only on that row.
    const Row expected[] = {
        {"ttyS0", "ttyS", "ttyS0", false, nullptr},
        {"ttyS4", "pccard-modem", "pccard-modem", true, nullptr},
        {"ttyUSB0", "usbmodem", "usbmodemSlipperPHSv2", true, "Slipper (PHS) v2"},
        {"ttyUSB1", "ttyUSB", "ttyUSB1", false, nullptr},
    };
    ASSERT_EQ(ports.size(), std::size(expected));
    for (size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(expected[i].tty);
        EXPECT_EQ(ports[i].ttyName, expected[i].tty);
        // The path joins the sandbox root, /dev/ and the tty name, so device paths follow the same
        // root as the fake sysfs.
        EXPECT_EQ(ports[i].path, root.Path() + "/dev/" + expected[i].tty);
        EXPECT_EQ(ports[i].baseName, expected[i].base);
        EXPECT_EQ(ports[i].deviceName, expected[i].device);
        EXPECT_EQ(ports[i].isModem, expected[i].modem);
        // Presence is checked first so the dereference below runs only when a product is expected.
        EXPECT_EQ(ports[i].productName.has_value(), expected[i].product != nullptr);
        if (expected[i].product) {
            EXPECT_EQ(*ports[i].productName, expected[i].product);
        }
    }
}

TEST_F(PortsTest, PortsAreListedInNumericNameOrder)
{
    // Names go in reversed and include a two-digit one. The expected order ttyS0, ttyS1, ttyS9,
    // ttyS10 is numeric; a plain string sort would put ttyS10 before ttyS9.
    sys.Device("platform/serial8250", "platform");
    for (const char* n : {"ttyS10", "ttyS9", "ttyS1", "ttyS0"}) sys.Tty(n, "platform/serial8250");
    std::vector<KPorts::PortRecord> ports;
    ASSERT_EQ(KPorts::ListPorts(ports), kStatusOK);
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].moduleName, "ttyS0");
    EXPECT_EQ(ports[1].moduleName, "ttyS1");
    EXPECT_EQ(ports[2].moduleName, "ttyS9");
    EXPECT_EQ(ports[3].moduleName, "ttyS10");
    for (const auto& p : ports) {
        // Every record here is a plain serial device, and none carries the alias flag.
        EXPECT_EQ(p.deviceType, KPorts::kDeviceTypeSerial);
        EXPECT_EQ(p.infoFlags & KPorts::kPortIsAlias, 0u);
    }
}

TEST_F(PortsTest, DiscoveryTakesTheFirstQualifyingPort)
{
    PlatformSerial("ttyS0");
    UsbSerialModem("ttyUSB0", "1-1", "Other Modem");
    UsbSerialModem("ttyUSB1", "1-2", "Slipper");
    PcCardModem("ttyS3");

    KPorts::PortRecord card;
    // FindCardPort returns true when it finds a port and fills card. ttyUSB0's name does not
    // satisfy the card rule, while ttyUSB1 and ttyS3 both do.
    ASSERT_TRUE(KPorts::FindCardPort(card));
    // ttyS3 comes before ttyUSB1 in name order, so the PC Card wins.
    EXPECT_EQ(card.portName, root.Path() + "/dev/ttyS3");
    EXPECT_EQ(card.moduleName, "pccard-modem");
}

TEST_F(PortsTest, CardPortRule)
{
    // Each case builds a bare PortRecord and checks only PortIsCardPort. The module name must
    // contain one of two names, matched case-sensitively anywhere in the string. The type must be
    // 9, and 10 fails. The alias flag disqualifies a port, while an unrelated high flag bit does
    // not.
    struct Case {
        const char* module;
        uint16_t type;
        uint32_t flags;
        bool card;
    } cases[] = {
        {"pccard-modem", 9, 0, true},
        {"usbmodemSlipper", 9, 0, true},
        {"usbmodemSlipperII", 9, 0, true}, // a substring test
        {"xpccard-modemx", 9, 0, true},
        {"usbmodemslipper", 9, 0, false}, // exact case
        {"ttyS0", 9, 0, false},
        {"pccard-modem", 10, 0, false},
        {"pccard-modem", 9, KPorts::kPortIsAlias, false},
        {"pccard-modem", 9, 0x40000000u, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        // Fields are given in the order port name, module name, device type, info flags.
        KPorts::PortRecord p{"/dev/x", c.module, c.type, c.flags};
        EXPECT_EQ(KPorts::PortIsCardPort(p), c.card);
    }
}

TEST_F(PortsTest, NoCardAndNoSysfsAreNotErrors)
{
    PlatformSerial("ttyS0");
    KPorts::PortRecord card;
    // With only a platform UART there is no card, and FindCardPort reports that as false rather
    // than as an error.
    EXPECT_FALSE(KPorts::FindCardPort(card));

    // With the whole fake sys tree removed, both listings still return kStatusOK with empty
    // results.
    fs::remove_all(sys.Sys());
    std::vector<KPorts::SerialPortInfo> ports;
    std::vector<KPorts::NetInterfaceInfo> ifs;
    EXPECT_EQ(KPorts::ListSerialPorts(ports), kStatusOK);
    EXPECT_EQ(KPorts::ListNetInterfaces(ifs), kStatusOK);
    EXPECT_TRUE(ports.empty());
    EXPECT_TRUE(ifs.empty());
}

TEST_F(PortsTest, AWalkReadsAgainOnlyTheTtysThatChanged)
{
    PcCardModem("ttyS4");
    PlatformSerial("ttyS0");
    // Eight virtual consoles add class/tty entries that the walk must pass over without listing
    // them.
    for (int i = 0; i < 8; ++i) sys.VirtualTty("tty" + std::to_string(i));

    auto walk = [] {
        std::vector<KPorts::SerialPortInfo> ports;
        EXPECT_EQ(KPorts::ListSerialPorts(ports), kStatusOK);
        std::vector<std::string> r;
        for (const auto& p : ports) r.push_back(p.ttyName + "=" + p.deviceName);
        return r;
    };
    const std::vector<std::string> both = {"ttyS0=ttyS0", "ttyS4=pccard-modem"};
    EXPECT_EQ(walk(), both);
    // SerialEntryReads counts tty entries read in full. A second walk over an unchanged tree must
    // leave the count where it was, so results are kept per entry between walks.
    uint64_t reads = KPorts::SerialEntryReads();
    EXPECT_EQ(walk(), both);
    EXPECT_EQ(KPorts::SerialEntryReads(), reads) << "nothing changed: nothing read again";

    // ttyS4 goes and a USB modem takes its name: a new link in class/tty (made beside the old
    // one and renamed over it, so it is another file whatever the clock says).
    UsbSerialModem("ttyS4x", "1-1", "Slipper");
    // The rename puts a new link file in ttyS4's place that points into the USB tree. Exactly one
    // entry is read again, and ttyS4 now carries the USB modem's device name.
    fs::rename(sys.Sys() / "class/tty/ttyS4x", sys.Sys() / "class/tty/ttyS4");
    EXPECT_EQ(walk(), (std::vector<std::string>{"ttyS0=ttyS0", "ttyS4=usbmodemSlipper"}));
    EXPECT_EQ(KPorts::SerialEntryReads(), reads + 1) << "only the tty that changed";

    // Gone from class/tty: gone from the walk; asked to forget, the walk reads it again.
    fs::remove(sys.Sys() / "class/tty/ttyS4");
    EXPECT_EQ(walk(), std::vector<std::string>{"ttyS0=ttyS0"});
    reads = KPorts::SerialEntryReads();
    // Dropping ttyS0's kept entry makes the next walk read it once more, even though its link did
    // not change.
    KPorts::ForgetSerialPort("ttyS0");
    EXPECT_EQ(walk(), std::vector<std::string>{"ttyS0=ttyS0"});
    EXPECT_EQ(KPorts::SerialEntryReads(), reads + 1);
}

TEST_F(PortsTest, NetworkInterfaceFacts)
{
    // Four interfaces are built in this order: an on-board PCI function, the second function of a
    // two-function card in a named slot, a wireless PCI card and a USB modem. lo has no device
    // folder and is missing from the four results.
    sys.Device("pci0000:00/0000:00:19.0", "pci");
    sys.Net("eno1", "pci0000:00/0000:00:19.0", "00:1b:21:aa:bb:cc");
    // A two-function card in slot 2: the second function is port 2.
    sys.Device("pci0000:00/0000:00:1c.0/0000:03:00.0", "pci");
    sys.Device("pci0000:00/0000:00:1c.0/0000:03:00.1", "pci");
    sys.Net("enp3s0f1", "pci0000:00/0000:00:1c.0/0000:03:00.1", "00:1b:21:00:00:02");
    sys.PciSlot("SLOT-2", "0000:03:00");
    sys.Device("pci0000:00/0000:00:1c.1/0000:04:00.0", "pci");
    // Only this interface and wwan0 pass extra flags; the checks below expect airPort here and
    // radio on wwan0.
    sys.Net("wlp4s0", "pci0000:00/0000:00:1c.1/0000:04:00.0", "a0:b1:c2:d3:e4:f5", true);
    sys.Device("pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0", "usb");
    sys.Net("wwan0", "pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0", "00:00:00:00:00:00:00:00", false, true);
    sys.Net("lo", "", "00:00:00:00:00:00");

    std::vector<KPorts::NetInterfaceInfo> ifs;
    ASSERT_EQ(KPorts::ListNetInterfaces(ifs), kStatusOK);
    ASSERT_EQ(ifs.size(), 4u);
    EXPECT_EQ(ifs[0].name, "eno1");
    EXPECT_TRUE(ifs[0].pci);
    EXPECT_FALSE(ifs[0].childIndex.has_value()); // a single function has no child index
    EXPECT_FALSE(ifs[0].slotName.has_value());
    // The colon-separated text becomes raw bytes: six here, and eight for wwan0.
    EXPECT_EQ(*ifs[0].hardwareAddress, (std::vector<uint8_t>{0x00, 0x1b, 0x21, 0xaa, 0xbb, 0xcc}));

    EXPECT_EQ(ifs[1].name, "enp3s0f1");
    // The slot is matched on the card's bus address without the function number, and function .1
    // yields child index 1.
    EXPECT_EQ(ifs[1].slotName.value_or(""), "SLOT-2");
    EXPECT_EQ(ifs[1].childIndex.value_or(-1), 1);

    EXPECT_EQ(ifs[2].name, "wlp4s0");
    EXPECT_TRUE(ifs[2].airPort);

    EXPECT_EQ(ifs[3].name, "wwan0");
    EXPECT_TRUE(ifs[3].radio);
    EXPECT_FALSE(ifs[3].pci);
    EXPECT_EQ(ifs[3].hardwareAddress->size(), 8u);

    // Among the names tried, eno1 and eth0 count as built-in and eth1 does not.
    EXPECT_TRUE(KPorts::IsBuiltInInterfaceName("eno1"));
    EXPECT_TRUE(KPorts::IsBuiltInInterfaceName("eth0"));
    EXPECT_FALSE(KPorts::IsBuiltInInterfaceName("eth1"));
}

TEST_F(PortsTest, RegistryMatchesByClassAndProperties)
{
    PlatformSerial("ttyS0");
    PcCardModem("ttyS4");
    // The dictionary asks for serial BSD clients of the modem stream type. Of the two ports only
    // the PC Card is a modem, so one device comes back, and its IOTTYDevice is the derived device
    // name, not the tty name.
    auto match = PDictionary::CreateMutable();
    match->Set("IOProviderClass", PStr(KPorts::kClassSerialBSDClient));
    match->Set("IOSerialBSDClientType", PStr(KPorts::kModemSerialStream));
    std::vector<KPorts::DeviceRef> devs;
    ASSERT_EQ(KPorts::CopyMatchingDevices(*match, devs), kStatusOK);
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_TRUE(devs[0]->ConformsTo(KPorts::kClassSerialBSDClient));
    auto dev = PRefCast<PString>(devs[0]->CopyProperty("IOTTYDevice"));
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->UTF8(), "pccard-modem");
}

} // namespace
