#include <tessel/platform/config/installation.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>

namespace QUORVcommon {

namespace {

bool Fail(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what + ": " + std::strerror(errno);
  return false;
}

// mkdir -p
bool MakeDirs(const std::string& path, std::string* error) {
  std::string sofar;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    sofar = path.substr(0, slash);
    if (!sofar.empty() && mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) {
      return Fail(error, "cannot create folder " + sofar);
    }
    pos = slash + 1;
  }
  return true;
}

// Writes `content` to `path` with mode `mode`, also when the file existed.
bool WriteFile(const std::string& path, const std::string& content, mode_t mode, bool truncate,
               std::string* error) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  int fd = open(path.c_str(), flags, mode);
  if (fd < 0) return Fail(error, "cannot open " + path);
  bool ok = fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  return ok || Fail(error, "cannot write " + path);
}

void AddText(pugi::xml_node parent, const char* name, const std::string& value) {
  parent.append_child(name).text().set(value.c_str());
}

// 32 hexadecimal digits from the system's random source.
std::string RandomPassword() {
  unsigned char bytes[16] = {};
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)!read(fd, bytes, sizeof bytes);
    close(fd);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string BuildConfig(InstallationOptions o) {
  if (o.password.empty()) o.password = RandomPassword();
  if (o.superUser.empty()) o.superUser = o.user;
  if (o.superPassword.empty()) o.superPassword = o.password;
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("sysconfigure");
  AddText(root, "primaryFixIP", o.primaryFixIP);
  pugi::xml_node servers = root.append_child("dbServers");
  for (const char* db : {"MCDB", "smdb"}) {
    pugi::xml_node s = servers.append_child(db);
    AddText(s, "lib", o.lib);
    AddText(s, "serviceName", o.serviceName);
    AddText(s, "type", o.dbType);
    AddText(s, "user", o.user);
    AddText(s, "password", o.password);
    AddText(s, "superUser", o.superUser);
    AddText(s, "superPassword", o.superPassword);
  }
  pugi::xml_node engine = root.append_child("dbEngine");
  AddText(engine, "poolSize", std::to_string(o.poolSize));
  AddText(engine, "waitTime", std::to_string(o.waitTimeMs));
  AddText(engine, "busyTimeout", std::to_string(o.busyTimeoutMs));
  pugi::xml_node host = root.append_child("hosts").append_child("host");
  AddText(host, "fixedServerName", "localhost");
  AddText(host, "ip", o.primaryFixIP);
  AddText(host, "type", "0");
  std::ostringstream out;
  doc.save(out, "  ");
  return out.str();
}

// The settings of the services on this node: the tessel program itself, so
// that it finds its sub-system name.
std::string BuildSettings() {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node group = doc.append_child("settings");
  for (const char* name : {"quorv", "sac", "services", "tessel"}) {
    group = group.append_child("group");
    group.append_attribute("name") = name;
  }
  pugi::xml_node tag = group.append_child("param");
  tag.append_attribute("name") = "svctag";
  tag.text().set("TESSEL");
  pugi::xml_node process = group.append_child("group");
  process.append_attribute("name") = "msgProcess";
  pugi::xml_node exe = process.append_child("param");
  exe.append_attribute("name") = "executableFile";
  exe.text().set("tessel");
  std::ostringstream out;
  doc.save(out, "  ");
  return out.str();
}

}  // namespace

int CreateInstallation(const std::string& root, const InstallationOptions& options,
                       std::string* error) {
  if (root.empty()) {
    if (error != nullptr) *error = "no installation folder given";
    return -1;
  }
  const std::string conf = root + "/etc/conf";
  const std::string& service = options.serviceName;
  const std::string data = !service.empty() && service[0] == '/' ? service : root + "/" + service;
  const bool files = options.lib == "sqlite";
  if (!MakeDirs(conf, error) || (files && !MakeDirs(data, error))) return -1;
  if (!WriteFile(conf + "/sysconfigure.xml", BuildConfig(options), 0600, true, error)) return -1;
  // Settings an operator may have edited are kept.
  const std::string settings = conf + "/settings.xml";
  if (access(settings.c_str(), F_OK) != 0 &&
      !WriteFile(settings, BuildSettings(), 0644, true, error)) {
    return -1;
  }
  if (!files) return 0;
  for (const char* db : {"MCDB", "smdb"}) {
    if (!WriteFile(data + "/" + db + ".db", std::string(), 0600, false, error)) return -1;
  }
  return 0;
}

}  // namespace QUORVcommon
