/*
 * Wraps a loaded XML file behind a pointer to an opaque document and resolves slash-separated
 * element paths from the document root, then reads either the child element names or the trimmed
 * text of one item.
 */
#include <tessel/platform/config/config_adapter.h>

#include <tessel/platform/config/text_util.h>
#include <tessel/platform/config/xml_file.h>

namespace QUORVcommon {

struct ConfigAdapter::Doc {
  config_internal::XmlFile xml;
};

namespace {

// The element at "/a/b/" (or "/a/b"); an empty handle when there is none.
pugi::xml_node FindElement(const pugi::xml_document& doc, const std::string& path) {
  // Example: "/a/b/" skips the empty piece before the first slash, steps into a and then b, and
  // stops when pos reaches the size; "" or "/" stays on the document itself and yields an empty
  // handle.
  pugi::xml_node node = doc;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (slash > pos) {
      node = node.child(path.substr(pos, slash - pos).c_str());
      if (!node) return node;
    }
    pos = slash + 1;
  }
  return node == doc ? pugi::xml_node() : node;
}

}  // namespace

ConfigAdapter::ConfigAdapter() = default;
ConfigAdapter::~ConfigAdapter() = default;

int ConfigAdapter::init(const std::string& path) {
  // Dropping the old document first means a failed load leaves nothing loaded rather than the
  // previous file.
  doc_.reset();
  auto doc = std::make_unique<Doc>();
  if (!doc->xml.Load(path)) return -1;
  doc_ = std::move(doc);
  return 0;
}

int ConfigAdapter::getSysParamGroups(const std::string& path,
                                     std::vector<std::string>& groups) const {
  if (!doc_) return -1;
  pugi::xml_node node = FindElement(doc_->xml.doc(), path);
  if (!node) return -1;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    // Text, comment and other non-element children are skipped; names are appended without
    // clearing `groups`.
    if (child.type() == pugi::node_element) groups.emplace_back(child.name());
  }
  return 0;
}

int ConfigAdapter::getSysParam(const std::string& path, const std::string& name,
                               std::string& value) const {
  if (!doc_) return -1;
  pugi::xml_node node = FindElement(doc_->xml.doc(), path);
  if (!node) return -1;
  pugi::xml_node item = node.child(name.c_str());
  if (!item) return -1;
  config_internal::AssignWiped(value, config_internal::TrimBlanks(item.child_value()));
  return 0;
}

}  // namespace QUORVcommon
