// System configuration of the server.
//
// Reads "etc/conf/sysconfigure.xml" under the installation path
// (VrelGetServerPath) on every call, so changes to the file are seen at once.
// Layout of the file:
//
//   <sysconfigure>
//     <primaryFixIP>10.1.1.1</primaryFixIP>
//     <dbServers>
//       <MCDB> <lib>sqlite</lib> <serviceName>db</serviceName> <type>SQLServer</type>
//              <user>..</user> <password>..</password>
//              <superUser>..</superUser> <superPassword>..</superPassword> </MCDB>
//       <smdb> ... </smdb>
//     </dbServers>
//     <hosts> <host> <fixedServerName>..</fixedServerName> <type>0</type> ... </host> </hosts>
//     <dbEngine> <poolSize>4</poolSize> <waitTime>3000</waitTime>
//                <busyTimeout>5000</busyTimeout> </dbEngine>
//   </sysconfigure>
//
// Every operation returns 0 on success or a non-zero code (below); none throws.
#ifndef TESSEL_PLATFORM_CONFIG_SYS_CONFIGURE_H_
#define TESSEL_PLATFORM_CONFIG_SYS_CONFIGURE_H_

#include <map>
#include <string>
#include <vector>

namespace QUORVcommon {

class SysConfigure {
 public:
  enum Result {
    SUCCESS = 0,
    FILE_ERROR = 1,  // the file is missing or not well-formed XML
    NOT_FOUND = 2,   // the file has no such entry
  };

  SysConfigure() = default;

  // Full path of the file read: <installation path>etc/conf/sysconfigure.xml.
  static std::string configFilePath();

  // Why the description of database `dbName` cannot be had, as a message
  // naming the folder or file at fault and what to do about it: a missing
  // installation folder, a configuration file that is missing, cannot be
  // read or is not well-formed, or one that does not describe the
  // database.  Empty when the description can be had.
  static std::string problemWith(const std::string& dbName);

  // Fills `info` with every item of the database server description named
  // `dbName` (element name, exact case): "lib", "serviceName", "user",
  // "password", "superUser", "superPassword", "type" and any other item
  // present.  Entries already in `info` with other keys stay; values
  // replaced are overwritten first.  No copy of a password this lookup
  // makes stays in freed memory.
  int getDBServerInfoByDBName(const std::string& dbName,
                              std::map<std::string, std::string>& info) const;

  // The primary fixed address of the system.
  int getPrimaryFixIP(std::string& ip) const;

  // One map of item names to texts per <host>, in document order; `hosts` is
  // replaced.  No <hosts> element gives an empty list and SUCCESS.
  int getHostInfos(std::vector<std::map<std::string, std::string>>& hosts) const;

  // The items of <dbEngine> ("poolSize", "waitTime", "busyTimeout"); an
  // absent element gives an empty map and SUCCESS.
  int getDBEngineInfo(std::map<std::string, std::string>& info) const;
};

}  // namespace QUORVcommon

#endif  // TESSEL_PLATFORM_CONFIG_SYS_CONFIGURE_H_
