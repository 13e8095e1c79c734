#pragma once
// Every category and key the system keeps in the settings file, one
// namespace per category. Categories are relative to the accessor's default
// root (SettingsAccessor::kDefaultRoot). Defaults are not here: each reader
// keeps its own at its call site.
//
// Names compare without regard to case, so where readers spell a key
// differently each spelling is listed beside the first one: they are one
// setting.

#pragma push_macro("DEBUG")
#undef DEBUG

namespace SettingsKeys {

// Acquisition values, device and library names, calibration folder and
// override, debug level and the diagnostic utility's keys.
namespace Ovx {
inline constexpr char kCategory[] = "OVX";

inline constexpr char ACQUIRE_12BITS[] = "ACQUIRE_12BITS";      // bool
inline constexpr char AUTO_ACCEPT[] = "AUTO_ACCEPT";            // bool
inline constexpr char AUTO_COUNT[] = "AUTO_COUNT";              // int
inline constexpr char AUTO_THRESH[] = "AUTO_THRESH";            // int
inline constexpr char CALIB_OVERRIDE[] = "CALIB_OVERRIDE";      // bool
inline constexpr char CALIBRATE[] = "CALIBRATE";                // bool
inline constexpr char DARK_SUB[] = "DARK_SUB";                  // bool (read as int by some)
inline constexpr char dark_sub[] = "dark_sub";                  //   same setting
inline constexpr char DEBUG[] = "DEBUG";                        // int
inline constexpr char Debug[] = "Debug";                        //   same setting
inline constexpr char debug[] = "debug";                        //   same setting
inline constexpr char DEVICE[] = "DEVICE";                      // text
inline constexpr char Device[] = "Device";                      //   same setting
inline constexpr char DEVICEDLL[] = "DEVICEDLL";                // text
inline constexpr char Devicedll[] = "Devicedll";                //   same setting
inline constexpr char DynamicRangeMsg[] = "DynamicRangeMsg";    // bool
inline constexpr char EQ_MIN_COUNT[] = "EQ_MIN_COUNT";          // int
inline constexpr char EQ_THRESH[] = "EQ_THRESH";                // int
inline constexpr char EQ_THRESH0[] = "EQ_THRESH0";              // int
inline constexpr char EQUALIZE[] = "EQUALIZE";                  // bool
inline constexpr char EXP_TIME[] = "EXP_TIME";                  // int
inline constexpr char exit_point[] = "exit_point";              // int
inline constexpr char FOOTPEDAL[] = "FOOTPEDAL";                // int (read as text by one reader)
inline constexpr char FOOTPEDAL_COM[] = "FOOTPEDAL_COM";        // int (read as text by one reader)
inline constexpr char footpedal_com[] = "footpedal_com";        //   same setting
inline constexpr char frame[] = "frame";                        // int
inline constexpr char INTEGRATE_TIME[] = "INTEGRATE_TIME";      // int
inline constexpr char Integrate_time[] = "Integrate_time";      //   same setting
inline constexpr char MapAutoThresh[] = "MapAutoThresh";        // bool
inline constexpr char MapHighThresh[] = "MapHighThresh";        // int
inline constexpr char MapLowThresh[] = "MapLowThresh";          // int
inline constexpr char Mapping[] = "Mapping";                    // int
inline constexpr char Network[] = "Network";                    // text
inline constexpr char NON_LINEAR[] = "NON_LINEAR";              // bool
inline constexpr char NUM_THROWAWAY_FRAMES[] = "NUM_THROWAWAY_FRAMES";  // int
inline constexpr char num_throwaway_frames[] = "num_throwaway_frames";  //   same setting
inline constexpr char pixels_per_second[] = "pixels_per_second";        // int
inline constexpr char PORT[] = "PORT";                          // int
inline constexpr char RAMPUP[] = "RAMPUP";                      // int
inline constexpr char RAMPUP_IMG[] = "RAMPUP_IMG";              // int
inline constexpr char Reports_root[] = "Reports_root";          // text
inline constexpr char RESET_DURATION[] = "RESET_DURATION";      // int
inline constexpr char reset_duration[] = "reset_duration";      //   same setting
inline constexpr char Reset_duration[] = "Reset_duration";      //   same setting
inline constexpr char SPOT_REMOVER[] = "SPOT_REMOVER";          // bool
inline constexpr char SYSTEM_PATH[] = "SYSTEM_PATH";            // text
inline constexpr char System_Path[] = "System_Path";            //   same setting
inline constexpr char UPGRADE_TEXT[] = "UPGRADE_TEXT";          // text
inline constexpr char VELSTRA_INTEGRATE_TIME[] = "VELSTRA_INTEGRATE_TIME";  // int
inline constexpr char Velstra_integrate_time[] = "Velstra_integrate_time";  //   same setting
inline constexpr char XPATH[] = "XPATH";                        // text
inline constexpr char XPath[] = "XPath";                        //   same setting
}  // namespace Ovx

// The image-acceptance filter's values.
namespace ClearTake {
inline constexpr char kCategory[] = "OVX\\ClearTake";

inline constexpr char additional_scan_pairs[] = "additional_scan_pairs";  // int
inline constexpr char apply_dudirize[] = "apply_dudirize";                // int
inline constexpr char apply_spot_remover[] = "apply_spot_remover";        // bool
inline constexpr char image1_cursor1[] = "image1_cursor1";                // int
inline constexpr char image1_cursor2[] = "image1_cursor2";                // int
inline constexpr char image2_cursor1[] = "image2_cursor1";                // int
inline constexpr char image2_cursor2[] = "image2_cursor2";                // int
inline constexpr char image2_weight[] = "image2_weight";                  // int
}  // namespace ClearTake

// The hardware types and device libraries offered on the acquisition
// property page: one text setting per entry, listed with EnumerateNames. The
// acquisition control sets the root to kRoot and passes the short category
// names; the stored category is the same.
namespace DeviceLists {
inline constexpr char kRoot[] = "Software\\Tamvik Technologies, Inc.\\OVX\\OVX\\";
inline constexpr char kDevicesCategory[] = "OVX\\Devices";
inline constexpr char kDeviceDllsCategory[] = "OVX\\DeviceDlls";
inline constexpr char kDevices[] = "Devices";        // below kRoot
inline constexpr char kDeviceDlls[] = "DeviceDlls";  // below kRoot
}  // namespace DeviceLists

// The driver-interface library's request log, wireless base station,
// recovery and monitor values.
namespace OvxDi {
inline constexpr char kCategory[] = "OVXDI";

inline constexpr char Always_On_Top[] = "Always_On_Top";              // int
inline constexpr char Base_Disabled[] = "Base_Disabled";              // int
inline constexpr char Dark_Method[] = "Dark_Method";                  // int
inline constexpr char Dark_Operation[] = "Dark_Operation";            // int
inline constexpr char Hide_Monitor[] = "Hide_Monitor";                // int
inline constexpr char Line_Signature_Off[] = "Line_Signature_Off";    // int
inline constexpr char Log[] = "Log";                                  // int
inline constexpr char LogFile[] = "LogFile";                          // text
inline constexpr char Mini_Monitor[] = "Mini_Monitor";                // int
inline constexpr char Monitor_X_Factor[] = "Monitor_X_Factor";        // int
inline constexpr char Monitor_Y_Factor[] = "Monitor_Y_Factor";        // int
inline constexpr char Recovery_Dark_Range[] = "Recovery_Dark_Range";  // int
inline constexpr char Recovery_Mark[] = "Recovery_Mark";              // int
inline constexpr char Recovery_Method[] = "Recovery_Method";          // int
inline constexpr char Recovery_Range[] = "Recovery_Range";            // int
inline constexpr char Sensor_Locked[] = "Sensor_Locked";              // int
inline constexpr char SKIP_STARTUP_LOAD[] = "SKIP_STARTUP_LOAD";      // int
inline constexpr char Status_Interval[] = "Status_Interval";          // int
inline constexpr char Wireless_Driver[] = "Wireless_Driver";          // text
}  // namespace OvxDi

// The wireless monitor's sensor list: text settings "0" to "19".
namespace OvxDiSensors {
inline constexpr char kCategory[] = "OVXDI\\Sensors";
inline constexpr int kCount = 20;
inline constexpr const char* kKeys[kCount] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",
                                              "7",  "8",  "9",  "10", "11", "12", "13",
                                              "14", "15", "16", "17", "18", "19"};
}  // namespace OvxDiSensors

// The wireless monitor's zones and colours (all int).
namespace Monitor {
inline constexpr char kCategory[] = "Monitor";

inline constexpr char Bkg_Color[] = "Bkg_Color";
inline constexpr char Green_Zone_Color[] = "Green_Zone_Color";
inline constexpr char Red_Zone_Color[] = "Red_Zone_Color";
inline constexpr char Red_Zone_Threshold[] = "Red_Zone_Threshold";
inline constexpr char SN_RATIO_METHOD[] = "SN_RATIO_METHOD";
inline constexpr char Yellow_Zone_Color[] = "Yellow_Zone_Color";
inline constexpr char Yellow_Zone_Threshold[] = "Yellow_Zone_Threshold";
}  // namespace Monitor

// The firmware-upgrade override and the diagnostic utility's remote-test
// and debug values.
namespace Usb {
inline constexpr char kCategory[] = "USB";

inline constexpr char acq_mode[] = "acq_mode";                    // int
inline constexpr char debug[] = "debug";                          // int
inline constexpr char IMAGE_LOOP[] = "IMAGE_LOOP";                // int
inline constexpr char interval[] = "interval";                    // int
inline constexpr char MAX_FAILED[] = "MAX_FAILED";                // int
inline constexpr char OVXKestrel_Driver[] = "OVXKestrel_Driver";  // text
inline constexpr char platform[] = "platform";                    // int
inline constexpr char reset[] = "reset";                          // int
inline constexpr char source[] = "source";                        // int
inline constexpr char upgrade_override[] = "upgrade_override";    // text
}  // namespace Usb

namespace Help {
inline constexpr char kCategory[] = "Help";

inline constexpr char OVXHelp[] = "OVXHelp";  // text: the help file path
}  // namespace Help

namespace Data {
inline constexpr char kCategory[] = "Data";

inline constexpr char Library[] = "Library";  // text: the data library's name
}  // namespace Data

// Start-up behaviour of the patient-query dialog (all bool).
namespace DataListDialog {
inline constexpr char kCategory[] = "Data\\DataListDialog";

inline constexpr char AppendWildcard[] = "AppendWildcard";
inline constexpr char AutoQuery[] = "AutoQuery";
inline constexpr char InitStudyLevel[] = "InitStudyLevel";
}  // namespace DataListDialog

// Equipment data of DICOM files (all text).
namespace Institution {
inline constexpr char kCategory[] = "Institution";

inline constexpr char Name[] = "Name";
inline constexpr char Address[] = "Address";
inline constexpr char Department[] = "Department";
}  // namespace Institution

}  // namespace SettingsKeys

#pragma pop_macro("DEBUG")
