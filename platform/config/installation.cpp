/*
 * Creates and reads back an installation's configuration under a root folder. CreateInstallation
 * checks the options and refuses database files that are neither empty nor SQLite. It then creates
 * the folders, writes the optional CA certificate, rewrites sysconfigure.xml through BuildConfig,
 * writes settings.xml only when it is absent, and for the sqlite library creates the two database
 * files. ReadInstallation maps sysconfigure.xml back onto InstallationOptions from the MCDB
 * server, the engine items and the hosts. Files are replaced through a temporary file and a
 * rename, and the helpers report failures through an optional error string built from errno.
 */
#include <tessel/platform/config/installation.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>

#include <tessel/platform/config/text_util.h>
#include <tessel/platform/config/xml_file.h>

namespace QUORVcommon {

namespace {

bool Fail(std::string* error, const std::string& what) {
  // errno is read here, so Fail must be called right after the failing system call, before
  // anything else can change it.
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
    // Example for "/a/b": the first slash gives an empty prefix, which is skipped, then "/a", then
    // "/a/b", after which pos passes the size. An existing folder (EEXIST) counts as success.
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
  // The mode given to open applies only when the file is created, so fchmod sets it on an existing
  // file too.
  bool ok = fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    // write may take less than asked, so the loop continues from `done` until everything is
    // written, retrying on EINTR and failing on any other error or a zero return.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  return ok || Fail(error, "cannot write " + path);
}

// Writes `content` to a new file beside `path` and renames it over `path`:
// readers see the old file or the whole new one, and a failure leaves the
// old one.
bool ReplaceFile(const std::string& path, const std::string& content, mode_t mode,
                 std::string* error) {
  std::string temp = path + ".XXXXXX";
  // mkstemp replaces the six X's to make a unique file in the same folder, so the rename stays
  // within one file system; it creates the file with mode 0600, and fchmod then sets the requested
  // mode.
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) return Fail(error, "cannot create a file beside " + path);
  bool ok = fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  // fsync comes before the rename so the name never points at content that is not yet on disk.
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  Fail(error, "cannot write " + path);
  // On any failure the temporary file is removed and the old file stays.
  unlink(temp.c_str());
  return false;
}

// The text of child `name` of `parent`, set or added.
void SetText(pugi::xml_node parent, const char* name, const std::string& value) {
  pugi::xml_node node = parent.child(name);
  if (!node) node = parent.append_child(name);
  node.text().set(value.c_str());
}

// Child `name` of `parent`, added when absent.
pugi::xml_node Child(pugi::xml_node parent, const char* name) {
  pugi::xml_node node = parent.child(name);
  return node ? node : parent.append_child(name);
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool IsAddress(const std::string& text) {
  unsigned char buf[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

std::string ItemText(pugi::xml_node parent, const char* name) {
  return config_internal::TrimBlanks(parent.child(name).child_value());
}

// A whole number of `parent`'s item `name`; `fallback` when absent or not one.
int ItemNumber(pugi::xml_node parent, const char* name, int fallback) {
  const std::string text = ItemText(parent, name);
  // At most nine digits keeps atoi within int, since 999999999 is below 2147483647; "-5", "12a" or
  // a ten-digit value give the fallback.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
      text.size() > 9) {
    return fallback;
  }
  return std::atoi(text.c_str());
}

// Empty or an SQLite database (its header's first 16 octets).
bool IsEngineFile(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file or folder is accepted because it will be created; any other open error fails.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR || Fail(error, "cannot read " + path);
  char head[16] = {};
  ssize_t n;
  do {
    n = read(fd, head, sizeof head);
  } while (n < 0 && errno == EINTR);
  close(fd);
  // An empty file is accepted; a file shorter than 16 octets, or with another header, is not. For
  // example, a 10-octet text file fails.
  if (n == 0) return true;
  if (n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "SQLite format 3", 16) == 0)
    return true;
  if (error != nullptr) {
    *error = path +
             " is not an SQLite database file: restore it from a backup or move it away; "
             "nothing was written";
  }
  return false;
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
  // Each octet becomes two hex digits, high nibble first, so 16 octets give 32 characters; 0xA5
  // gives "a5".
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Sets every item the options name in `doc`, a configuration file read
// back or a new empty document; what else it holds stays.
std::string BuildConfig(pugi::xml_document& doc, InstallationOptions o) {
  // The options arrive by value so that defaults can be filled in and the passwords wiped without
  // touching the caller's copy. The defaults are a random password, the user as superuser, and the
  // password as superuser password.
  if (o.password.empty()) o.password = RandomPassword();
  if (o.superUser.empty()) o.superUser = o.user;
  if (o.superPassword.empty()) o.superPassword = o.password;
  // A declaration is added only to an empty document, so an edited file keeps its own.
  if (!doc.first_child()) {
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
  }
  pugi::xml_node root = Child(doc, "sysconfigure");
  SetText(root, "primaryFixIP", o.primaryFixIP);
  pugi::xml_node servers = Child(root, "dbServers");
  for (const char* db : {"MCDB", "smdb"}) {
    pugi::xml_node s = Child(servers, db);
    SetText(s, "lib", o.lib);
    SetText(s, "serviceName", o.serviceName);
    SetText(s, "type", o.dbType);
    SetText(s, "user", o.user);
    SetText(s, "password", o.password);
    SetText(s, "superUser", o.superUser);
    SetText(s, "superPassword", o.superPassword);
  }
  pugi::xml_node engine = Child(root, "dbEngine");
  SetText(engine, "poolSize", std::to_string(o.poolSize));
  SetText(engine, "waitTime", std::to_string(o.waitTimeMs));
  SetText(engine, "busyTimeout", std::to_string(o.busyTimeoutMs));
  // Without hosts, one host named localhost is written, at the primary address and with type 0.
  if (o.hosts.empty()) o.hosts.push_back({"localhost", o.primaryFixIP, 0});
  // Hosts kept in place, so that items of their own stay with them.
  pugi::xml_node hosts = Child(root, "hosts");
  pugi::xml_node host = hosts.child("host");
  // Example: with three host elements in the file and two option hosts, the first two are
  // rewritten in place and the third is removed; with four option hosts, the three are rewritten
  // and a fourth element is appended.
  for (const InstallationHost& h : o.hosts) {
    if (!host) host = hosts.append_child("host");
    SetText(host, "fixedServerName", h.name);
    SetText(host, "ip", h.ip);
    SetText(host, "type", std::to_string(h.type));
    host = host.next_sibling("host");
  }
  while (host) {
    pugi::xml_node next = host.next_sibling("host");
    hosts.remove_child(host);
    host = next;
  }
  config_internal::Wipe(o.password);
  config_internal::Wipe(o.superPassword);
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
  // Each pass appends the new group inside the previous one, giving
  // settings/quorv/sac/services/tessel nested four deep, and the params below go into the
  // innermost tessel group.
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

std::string CaCertificatePath(const std::string& root) {
  return root + "/etc/conf/dbserver-ca.pem";
}

bool CheckInstallationOptions(const InstallationOptions& o, std::string* error) {
  std::string why;
  const std::string type = Upper(o.dbType);
  // The type is matched case-insensitively as a substring, so "sqlserver" and "ORACLE" both pass.
  if (type.find("SQLSERVER") == std::string::npos && type.find("SYBASE") == std::string::npos &&
      type.find("ORACLE") == std::string::npos) {
    why = "the server type is SQLServer, Sybase or Oracle, not '" + o.dbType + "'";
  } else if (o.lib != "sqlite" && o.lib != "postgres") {
    why = "the access library is sqlite or postgres, not '" + o.lib + "'";
  } else if (o.serviceName.empty()) {
    why = "no database server (service name) given";
  } else if (o.user.empty()) {
    why = "no login user given";
  } else if (o.poolSize < 1) {
    why = "the pool needs at least 1 connection, not " + std::to_string(o.poolSize);
  } else if (o.waitTimeMs < 0 || o.busyTimeoutMs < 0) {
    why = "time-outs cannot be negative";
  } else if (!IsAddress(o.primaryFixIP)) {
    why = "the primary fixed address '" + o.primaryFixIP + "' is not an IPv4 or IPv6 address";
  }
  // Only the first failed check is reported, and the hosts are checked only when every earlier
  // check passed.
  for (const InstallationHost& h : o.hosts) {
    if (!why.empty()) break;
    if (h.name.empty()) {
      why = "a host needs a name";
    } else if (!IsAddress(h.ip)) {
      why = "the address '" + h.ip + "' of host " + h.name + " is not an IPv4 or IPv6 address";
    } else if (h.type < 0) {
      why = "the type of host " + h.name + " cannot be negative";
    }
  }
  if (why.empty()) return true;
  if (error != nullptr) *error = why;
  return false;
}

int ReadInstallation(const std::string& root, InstallationOptions* options, std::string* error) {
  const std::string path = root + "/etc/conf/sysconfigure.xml";
  // Returns 1 only when the file, or a folder on its path, is absent; other access errors fall
  // through to the load and its error message.
  if (access(path.c_str(), F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR)) return 1;
  config_internal::XmlFile file;
  if (!file.Load(path)) {
    // Readability separates malformed XML from a file that cannot be read, for the message.
    const bool readable = access(path.c_str(), R_OK) == 0;
    if (error != nullptr) {
      *error = readable ? "the configuration file " + path +
                              " is not well-formed XML: fix it, or move it away and install again"
                        : "the configuration file " + path + " cannot be read: " +
                              std::strerror(errno);
    }
    return -1;
  }
  pugi::xml_node top = file.doc().child("sysconfigure");
  pugi::xml_node mcdb = top.child("dbServers").child("MCDB");
  if (!mcdb) {
    if (error != nullptr) *error = "database MCDB is not described in " + path;
    return -1;
  }
  // Starts from the option defaults, which the engine numbers fall back to when an item is absent
  // or is not a whole number.
  InstallationOptions o;
  o.lib = ItemText(mcdb, "lib");
  o.serviceName = ItemText(mcdb, "serviceName");
  o.dbType = ItemText(mcdb, "type");
  o.user = ItemText(mcdb, "user");
  o.password = ItemText(mcdb, "password");
  o.superUser = ItemText(mcdb, "superUser");
  o.superPassword = ItemText(mcdb, "superPassword");
  pugi::xml_node engine = top.child("dbEngine");
  o.poolSize = ItemNumber(engine, "poolSize", o.poolSize);
  o.waitTimeMs = ItemNumber(engine, "waitTime", o.waitTimeMs);
  o.busyTimeoutMs = ItemNumber(engine, "busyTimeout", o.busyTimeoutMs);
  if (top.child("primaryFixIP")) o.primaryFixIP = ItemText(top, "primaryFixIP");
  // Hosts are read in document order, and a missing or malformed type reads as 0.
  for (pugi::xml_node h : top.child("hosts").children("host")) {
    o.hosts.push_back({ItemText(h, "fixedServerName"), ItemText(h, "ip"),
                       ItemNumber(h, "type", 0)});
  }
  *options = std::move(o);
  return 0;
}

int CreateInstallation(const std::string& root, const InstallationOptions& options,
                       std::string* error) {
  if (root.empty()) {
    if (error != nullptr) *error = "no installation folder given";
    return -1;
  }
  if (!CheckInstallationOptions(options, error)) return -1;
  const std::string conf = root + "/etc/conf";
  const std::string& service = options.serviceName;
  // Example: root "/opt/t" and service name "data" give "/opt/t/data"; a service name "/srv/db" is
  // used as it stands.
  const std::string data = !service.empty() && service[0] == '/' ? service : root + "/" + service;
  const bool files = options.lib == "sqlite";
  // Both database files are checked before anything is written, so a rejected file leaves the
  // installation untouched.
  if (files) {
    for (const char* db : {"MCDB", "smdb"}) {
      if (!IsEngineFile(data + "/" + db + ".db", error)) return -1;
    }
  }
  if (!MakeDirs(conf, error) || (files && !MakeDirs(data, error))) return -1;
  if (!options.caCertificate.empty() &&
      !ReplaceFile(CaCertificatePath(root), options.caCertificate, 0644, error)) {
    return -1;
  }
  const std::string config = conf + "/sysconfigure.xml";
  {
    // An existing file is edited; one that cannot be read is replaced.
    config_internal::XmlFile old;
    pugi::xml_document doc;
    // An unreadable or malformed file leaves doc empty, so BuildConfig starts a new document.
    if (old.Load(config)) doc.reset(old.doc());
    if (!ReplaceFile(config, BuildConfig(doc, options), 0600, error)) return -1;
  }
  // Settings an operator may have edited are kept.
  const std::string settings = conf + "/settings.xml";
  if (access(settings.c_str(), F_OK) != 0 &&
      !WriteFile(settings, BuildSettings(), 0644, true, error)) {
    return -1;
  }
  if (!files) return 0;
  for (const char* db : {"MCDB", "smdb"}) {
    // Opening without truncation creates a missing file empty and keeps an existing database's
    // contents, while still setting its mode to 0600.
    if (!WriteFile(data + "/" + db + ".db", std::string(), 0600, false, error)) return -1;
  }
  return 0;
}

}  // namespace QUORVcommon
