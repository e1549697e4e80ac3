#include <tessel/platform/config/sys_configure.h>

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

int SysConfigure::getDBServerInfoByDBName(const std::string& dbName,
                                          std::map<std::string, std::string>& info) const {
  XmlFile file;
  if (!Load(file)) return FILE_ERROR;
  const pugi::xml_document& doc = file.doc();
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
  ReadItems(doc.child("sysconfigure").child("dbEngine"), info);
  return SUCCESS;
}

}  // namespace QUORVcommon
