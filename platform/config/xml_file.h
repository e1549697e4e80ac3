// An XML file parsed in place from a buffer this object owns.  Configuration
// files hold passwords, so the buffer (the only copy of the file's text) is
// overwritten before it is freed; the file is read without stream buffers
// that would keep a copy of their own.
#ifndef TESSEL_PLATFORM_CONFIG_XML_FILE_H_
#define TESSEL_PLATFORM_CONFIG_XML_FILE_H_

#include <pugixml.hpp>

#include <string>

namespace config_internal {

class XmlFile {
 public:
  XmlFile() = default;
  // Releases the document, then wipes the text it was parsed from.
  ~XmlFile();
  XmlFile(const XmlFile&) = delete;
  XmlFile& operator=(const XmlFile&) = delete;

  // Reads and parses `path`.  False when the file cannot be read or is not
  // well-formed XML.  REQUIRES: called once.
  bool Load(const std::string& path);

  // Why Load failed: "cannot be read: <reason>" or "is not well-formed
  // XML: <what> at offset N"; empty after a success.
  const std::string& error() const { return error_; }

  // The parsed document; empty until Load succeeds.  Its texts point into
  // the buffer and live as long as this object.
  const pugi::xml_document& doc() const { return doc_; }

 private:
  std::string text_;
  std::string error_;
  pugi::xml_document doc_;
};

}  // namespace config_internal

#endif  // TESSEL_PLATFORM_CONFIG_XML_FILE_H_
