// XML configuration adapter.
//
// Loads one XML file and answers items addressed by element paths such as
// "/sysconfigure/dbServers/": a group is a child element of such a path, an
// item is a child element of a group read as text.
//
//   QUORVcommon::ConfigAdapter cfg;
//   if (cfg.init(file) == 0) cfg.getSysParam("/sysconfigure/dbServers/MCDB/", "lib", lib);
//
// An object is used by one thread at a time; distinct objects are independent.
#ifndef TESSEL_PLATFORM_CONFIG_CONFIG_ADAPTER_H_
#define TESSEL_PLATFORM_CONFIG_CONFIG_ADAPTER_H_

#include <memory>
#include <string>
#include <vector>

namespace QUORVcommon {

class ConfigAdapter {
 public:
  ConfigAdapter();
  ~ConfigAdapter();
  ConfigAdapter(const ConfigAdapter&) = delete;
  ConfigAdapter& operator=(const ConfigAdapter&) = delete;

  // Loads `path`, replacing what an earlier init loaded.  Returns 0, or -1
  // when the file cannot be read or is not well-formed XML (then nothing is
  // loaded).
  int init(const std::string& path);

  // Names of the child elements of the element at `path` ("/a/b/" or
  // "/a/b"), in document order.  Returns 0, or -1 when nothing is loaded or
  // the path names no element (then `groups` is unchanged).
  int getSysParamGroups(const std::string& path, std::vector<std::string>& groups) const;

  // Text of the child element `name` of the element at `path`, trimmed of
  // surrounding blanks.  Returns 0, or -1 when the item is missing (then
  // `value` is unchanged).  What `value` held is overwritten before it is
  // replaced: items may be passwords.
  int getSysParam(const std::string& path, const std::string& name, std::string& value) const;

 private:
  struct Doc;
  std::unique_ptr<Doc> doc_;
};

}  // namespace QUORVcommon

#endif  // TESSEL_PLATFORM_CONFIG_CONFIG_ADAPTER_H_
