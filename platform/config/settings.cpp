/*
 * Answers settings lookups by loading settings.xml afresh on each call, then walking nested
 * <group> elements from <settings> along a slash-split path. SplitPath drops empty pieces, so
 * leading, trailing or doubled slashes do not matter. getParamValue appends all but the last piece
 * of the parameter path to the group path, and the last piece names the <param>. instance()
 * returns one function-local static object that holds no state.
 */
#include <tessel/platform/config/settings.h>

#include <tessel/platform/config/server_path.h>
#include <tessel/platform/config/text_util.h>
#include <tessel/platform/config/xml_file.h>

namespace QUORVSetting {

namespace {

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // The loop runs while pos <= size so that a piece after the last slash is taken; for example
  // "/a//b/" gives {"a","b"}.
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (slash > pos) parts.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return parts;
}

pugi::xml_node Child(pugi::xml_node parent, const char* kind, const std::string& name) {
  return parent.find_child_by_attribute(kind, "name", name.c_str());
}

// The group at `path` below <settings>; empty when there is none.
pugi::xml_node FindGroup(const pugi::xml_document& doc, const std::vector<std::string>& path) {
  pugi::xml_node node = doc.child("settings");
  for (const std::string& name : path) {
    // Once a step is missing, node stays empty and the remaining names are skipped.
    if (!node) break;
    node = Child(node, "group", name);
  }
  return node;
}

}  // namespace

Setting* Setting::instance() {
  static Setting setting;
  return &setting;
}

std::string Setting::settingsFilePath() {
  std::string path;
  VrelGetServerPath(path);
  return path + "etc/conf/settings.xml";
}

int Setting::getGroupSubGroups(const std::string& group,
                               std::vector<std::string>& subGroups) const {
  config_internal::XmlFile file;
  if (!file.Load(settingsFilePath())) return FILE_ERROR;
  pugi::xml_node node = FindGroup(file.doc(), SplitPath(group));
  if (!node) return NOT_FOUND;
  // Cleared only after the group is found, so a failed call leaves subGroups as it was.
  subGroups.clear();
  for (pugi::xml_node child : node.children("group")) {
    subGroups.push_back(child.attribute("name").value());
  }
  return SUCCESS;
}

int Setting::getParamValue(const std::string& group, const std::string& param,
                           std::string& value) const {
  config_internal::XmlFile file;
  if (!file.Load(settingsFilePath())) return FILE_ERROR;
  std::vector<std::string> path = SplitPath(group);
  std::vector<std::string> rest = SplitPath(param);
  // A parameter path of only slashes, or an empty one, names no parameter.
  if (rest.empty()) return NOT_FOUND;
  const std::string name = rest.back();
  rest.pop_back();
  path.insert(path.end(), rest.begin(), rest.end());
  pugi::xml_node node = FindGroup(file.doc(), path);
  // Example: group "/quorv/sac/services/tessel" with param "msgProcess/executableFile" looks for
  // param executableFile in group msgProcess under tessel.
  pugi::xml_node found = node ? Child(node, "param", name) : pugi::xml_node();
  if (!found) return NOT_FOUND;
  value = config_internal::TrimBlanks(found.child_value());
  return SUCCESS;
}

}  // namespace QUORVSetting
