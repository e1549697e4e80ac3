// Settings service of the server: nested groups of named parameters.
//
// Reads "etc/conf/settings.xml" under the installation path
// (VrelGetServerPath) on every call.  Layout of the file:
//
//   <settings>
//     <group name="quorv"> <group name="sac"> <group name="services">
//       <group name="tessel">
//         <param name="svctag">TESSEL</param>
//         <group name="msgProcess"> <param name="executableFile">tessel</param> </group>
//       </group>
//     </group> </group> </group>
//   </settings>
//
// A group is named by its path from the top, "/quorv/sac/services/" (the
// slashes at either end are optional); a parameter by its path from a
// group, "msgProcess/executableFile".
#ifndef TESSEL_PLATFORM_CONFIG_SETTINGS_H_
#define TESSEL_PLATFORM_CONFIG_SETTINGS_H_

#include <string>
#include <vector>

namespace QUORVSetting {

class Setting {
 public:
  enum Result {
    SUCCESS = 0,
    FILE_ERROR = 1,  // the file is missing or not well-formed XML
    NOT_FOUND = 2,   // no such group or parameter
  };

  // The process-wide service; never null.
  static Setting* instance();

  // Full path of the file read: <installation path>etc/conf/settings.xml.
  static std::string settingsFilePath();

  // The names of the sub-groups of `group`, in document order; `subGroups`
  // is replaced.
  int getGroupSubGroups(const std::string& group, std::vector<std::string>& subGroups) const;

  // The text (trimmed) of parameter `param` of `group`.
  int getParamValue(const std::string& group, const std::string& param, std::string& value) const;
};

}  // namespace QUORVSetting

#endif  // TESSEL_PLATFORM_CONFIG_SETTINGS_H_
