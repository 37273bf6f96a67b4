#pragma once
// Facts about the device the program runs on. The texts the phone platform reports are settable so
// that tests (and a person running the program) can pose as another device; reset() puts them back.
// Thread-safe.
#include <string>

namespace platform {

class Device {
public:
    // System version text, "7.0" unless set.
    static std::string systemVersion();
    static void setSystemVersion(const std::string& version);
    static std::string systemName();  // "Linux"

    // The kind of device shown to people ("Linux" unless set; a phone says "iPhone").
    static std::string model();
    static void setModel(const std::string& model);
    // The machine identifier of the hardware (the system's machine name: "x86_64" here, a phone model
    // code such as "iPhone6,2" on a phone) unless set.
    static std::string machineIdentifier();
    static void setMachineIdentifier(const std::string& identifier);

    // The user-visible device name: the host name unless set.
    static std::string name();
    static void setName(const std::string& name);

    // The main screen in points (320 x 568 unless set) and its scale (2).
    static double screenWidth();
    static double screenHeight();
    static double screenScale();
    static void setScreenSize(double width, double height);
    static void setScreenScale(double scale);

    // An upper-case UUID text made once and kept in the sandbox (Library/.device-identifier), so it
    // stays the same across launches. Another one, kept the same way, identifies the device to this
    // vendor's programs. Empty only when the sandbox cannot be written and nothing is stored.
    static std::string persistentIdentifier();
    static std::string identifierForVendor();

    // The hardware address of a network interface as six upper-case hexadecimal pairs joined by ':'
    // ("00:1A:2B:3C:4D:5E"), read from <net root>/<interface>/address; "" when the interface does not
    // exist or has no such address. The net root is /sys/class/net unless tests point it elsewhere.
    static std::string hardwareAddress(const std::string& interfaceName);
    static void setNetRootForTests(const std::string& path);  // "" for the system's

    // The battery's charge from 0 to 1, or -1 when no battery reports one (a desktop) or while battery
    // monitoring is off (the default): read from the first power supply of type "Battery" under
    // /sys/class/power_supply unless set.
    static double batteryLevel();
    static void setBatteryLevelForTests(double level);  // below -1: read the system's again
    static void setBatteryMonitoringEnabled(bool enabled);
    static bool isBatteryMonitoringEnabled();

    // Back to the defaults above (tests).
    static void reset();
};

}  // namespace platform
