/*
 * Reads sysconfigure.xml through XmlFile on every call and copies items out as trimmed strings,
 * wiping any value it replaces because it may be a password. Each getter loads the file on its
 * own, so two calls may see different contents. problemWith checks, in order, the installation
 * folder, whether the file exists, whether it can be read and parsed, and whether it has the
 * database entry. It returns the first problem found together with a remedy.
 */
#include <tessel/platform/config/sys_configure.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>

#include <tessel/platform/config/server_path.h>
#include <tessel/platform/config/text_util.h>
#include <tessel/platform/config/xml_file.h>

namespace QUORVcommon {

namespace {

using config_internal::XmlFile;

bool Load(XmlFile& file) { return file.Load(SysConfigure::configFilePath()); }

// Every child element of `node` as name -> trimmed text.  A value replaced
// is wiped first: it may be a password.
void ReadItems(pugi::xml_node node, std::map<std::string, std::string>& out) {
  for (pugi::xml_node item = node.first_child(); item; item = item.next_sibling()) {
    // Text, comment and other non-element children are skipped; when an element name repeats, the
    // last one's text wins.
    if (item.type() == pugi::node_element)
      config_internal::AssignWiped(out[item.name()],
                                   config_internal::TrimBlanks(item.child_value()));
  }
}

}  // namespace

std::string SysConfigure::configFilePath() {
  std::string path;
  VrelGetServerPath(path);
  return path + "etc/conf/sysconfigure.xml";
}

std::string SysConfigure::problemWith(const std::string& dbName) {
  static const char kFix[] = "set QUORV_SERVER_PATH to the installation folder or run tessel install";
  std::string root;
  VrelGetServerPath(root);
  const char* env = std::getenv(kQuorvServerPathEnv);
  const bool unset = env == nullptr || *env == '\0';
  struct stat st;
  // Only stat errors other than absence count as unreadable; ENOENT and ENOTDIR fall through to
  // the "does not exist" message below.
  if (stat(root.c_str(), &st) != 0 && errno != ENOENT && errno != ENOTDIR) {
    return "the installation folder " + root + " cannot be read: " + std::strerror(errno);
  }
  // A path that exists but is not a directory is also reported as missing.
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return "the installation folder " + root + " does not exist" +
           (unset ? " (QUORV_SERVER_PATH is not set)" : "") + ": " + kFix;
  }
  const std::string path = configFilePath();
  // Other stat failures go on to Load, whose error text then explains them.
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    return "the configuration file " + path + " does not exist: " + kFix;
  }
  XmlFile file;
  if (!file.Load(path)) {
    // XmlFile's error starts with "cannot" only for read failures, which selects the permission
    // advice over the advice to edit the file.
    const bool unreadable = file.error().compare(0, 6, "cannot") == 0;
    return "the configuration file " + path + " " + file.error() +
           (unreadable ? ": let the server's user read it (owner read and write, mode 0600)"
                       : ": correct it, or move it away and run tessel install");
  }
  // An empty name cannot be looked up as an element, so it is reported as undescribed.
  if (dbName.empty() || !file.doc().child("sysconfigure").child("dbServers").child(dbName.c_str())) {
    return "database " + dbName + " is not described in " + path +
           ": add it under <dbServers> or run tessel install";
  }
  return "";
}

int SysConfigure::getDBServerInfoByDBName(const std::string& dbName,
                                          std::map<std::string, std::string>& info) const {
  XmlFile file;
  if (!Load(file)) return FILE_ERROR;
  const pugi::xml_document& doc = file.doc();
  // This check comes after Load, so a broken file reports FILE_ERROR even for an empty name.
  if (dbName.empty()) return NOT_FOUND;
  pugi::xml_node server = doc.child("sysconfigure").child("dbServers").child(dbName.c_str());
  if (!server) return NOT_FOUND;
  ReadItems(server, info);
  return SUCCESS;
}

int SysConfigure::getPrimaryFixIP(std::string& ip) const {
  XmlFile file;
  if (!Load(file)) return FILE_ERROR;
  const pugi::xml_document& doc = file.doc();
  pugi::xml_node node = doc.child("sysconfigure").child("primaryFixIP");
  if (!node) return NOT_FOUND;
  ip = config_internal::TrimBlanks(node.child_value());
  return SUCCESS;
}

int SysConfigure::getHostInfos(std::vector<std::map<std::string, std::string>>& hosts) const {
  XmlFile file;
  if (!Load(file)) return FILE_ERROR;
  const pugi::xml_document& doc = file.doc();
  // Cleared only after a successful load, so FILE_ERROR leaves hosts as it was.
  hosts.clear();
  for (pugi::xml_node host : doc.child("sysconfigure").child("hosts").children("host")) {
    std::map<std::string, std::string> items;
    ReadItems(host, items);
    hosts.push_back(std::move(items));
  }
  return SUCCESS;
}

int SysConfigure::getDBEngineInfo(std::map<std::string, std::string>& info) const {
  XmlFile file;
  if (!Load(file)) return FILE_ERROR;
  const pugi::xml_document& doc = file.doc();
  // An absent <dbEngine> gives a null node, over which ReadItems iterates nothing.
  ReadItems(doc.child("sysconfigure").child("dbEngine"), info);
  return SUCCESS;
}

}  // namespace QUORVcommon
