/*
 * Reads, checks and writes the node list of a multi-node bus and turns it into what each node
 * needs. From that list it builds the server URLs a node's processes try and the NATS server
 * configuration with TLS, routes and per-node permissions. ClusterEndpoint, PermissionsOf and
 * ClusterServerConfig depend only on their arguments, so nodes that hold the same list produce
 * matching routes and rights. PermissionsOf derives a node's subjects from its SERVES items, and
 * ClusterServerConfig writes those of every node into each configuration.
 */
#include <tessel/platform/bus/nats/cluster.h>

#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quorvbus {

namespace {

bool IsToken(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool IsNumber(const std::string& text, long max) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long n = std::strtol(text.c_str(), nullptr, 10);
  // At most five digits keeps strtol in range. Leading zeros pass, so "00080" is 80.
  return n <= max;
}

bool IsPort(const std::string& text) {
  // 0 is refused, so an accepted port lies in 1..65535.
  return IsNumber(text, 65535) && std::strtol(text.c_str(), nullptr, 10) >= 1;
}

std::string Bucket(const std::string& scope) {
  std::string bucket = scope + "_identities";
  for (char& c : bucket) {
    // Dots separate subject tokens, so the scope "eu.tessel" gives the single token
    // "eu_tessel_identities".
    if (c == '.') c = '_';
  }
  return bucket;
}

// "TYPE/HANDLE" -> "TYPE.HANDLE", "*" -> ">".
std::string IdentityTail(const std::string& item) {
  if (item == "*") return ">";
  std::string tail = item;
  tail[tail.find('/')] = '.';
  return tail;
}

std::string HostPort(const std::string& address, int port) {
  // Any colon marks an IPv6 address, which a URL needs in brackets: "::1" with port 4222 gives
  // "[::1]:4222".
  const bool v6 = address.find(':') != std::string::npos;
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

std::string List(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Builds a bracketed list of double-quoted strings such as ["a", "b"], the form the server
    // configuration reads.
    out += (i ? ", \"" : "\"") + items[i] + "\"";
  }
  return out + "]";
}

}  // namespace

const BusNode* BusCluster::Find(const std::string& name) const {
  for (const BusNode& n : nodes) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

BusNode* BusCluster::Find(const std::string& name) {
  for (BusNode& n : nodes) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

bool IsNodeName(const std::string& name) { return name.size() <= 64 && IsToken(name); }

bool ParseServes(const std::string& text, std::vector<std::string>* serves, std::string* error) {
  serves->clear();
  if (text == "-") return true;
  std::size_t start = 0;
  // The <= bound runs the loop once more after the last comma, so a trailing comma yields an empty
  // item, and that item fails the check.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    const std::size_t slash = item.find('/');
    const bool ok =
        item == "*" || (slash != std::string::npos && IsNumber(item.substr(0, slash), 65535) &&
                        (item.substr(slash + 1) == "*" || IsNumber(item.substr(slash + 1), 65535)));
    if (!ok) {
      *error = "'" + item + "' is not *, TYPE/HANDLE or TYPE/*";
      return false;
    }
    serves->push_back(item);
    start = comma + 1;
  }
  return true;
}

std::string ServesText(const std::vector<std::string>& serves) {
  if (serves.empty()) return "-";
  std::string out;
  for (const std::string& s : serves) out += (out.empty() ? "" : ",") + s;
  return out;
}

std::string ReadNodeName(const std::string& nodeFolder) {
  std::ifstream in(nodeFolder + "/name");
  std::string name;
  in >> name;
  return name;
}

int ReadBusCluster(const std::string& path, BusCluster* cluster, std::string* error) {
  // The list is emptied first, so no partial cluster is left after any failure.
  cluster->nodes.clear();
  std::ifstream in(path);
  if (!in) {
    // A missing file is reported as 1, and `*error` is left untouched.
    if (errno == ENOENT) return 1;
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return -1;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    BusNode node;
    std::string port, route, serves, extra, why;
    // A missing field leaves its string empty, and the checks below reject it.
    fields >> node.name >> node.address >> port >> route >> serves;
    // A sixth field, a repeated name, or a bad port or SERVES item rejects the whole file. The
    // count includes comment and blank lines, so the number matches the line in the file.
    if (!IsNodeName(node.name) || node.address.empty() || !IsPort(port) || !IsPort(route) ||
        serves.empty() || (fields >> extra) || !ParseServes(serves, &node.serves, &why) ||
        cluster->Find(node.name) != nullptr) {
      *error = path + " line " + std::to_string(number) +
               " is not NAME ADDRESS CLIENT_PORT ROUTE_PORT SERVES of a new node";
      cluster->nodes.clear();
      return -1;
    }
    // IsPort has already confirmed both values are in 1..65535, so atoi reads them exactly.
    node.port = std::atoi(port.c_str());
    node.routePort = std::atoi(route.c_str());
    cluster->nodes.push_back(node);
  }
  return 0;
}

bool WriteBusCluster(const std::string& path, const BusCluster& cluster, std::string* error) {
  // The list is written to a file beside the target and then renamed over it, so a reader sees
  // either the old list or the complete new one.
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "# The nodes of the bus: NAME ADDRESS CLIENT_PORT ROUTE_PORT SERVES\n"
        << "# (SERVES: - nothing, * every identity no other node names, or TYPE/HANDLE,...)\n"
        << "# Every node holds the same list.\n";
    for (const BusNode& n : cluster.nodes) {
      out << n.name << ' ' << n.address << ' ' << n.port << ' ' << n.routePort << ' '
          << ServesText(n.serves) << '\n';
    }
    out.close();
    if (!out) {
      *error = "cannot write " + temp;
      return false;
    }
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string ClusterEndpoint(const BusCluster& cluster, const std::string& self) {
  std::string out;
  const BusNode* own = cluster.Find(self);
  if (own != nullptr) out = "nats://" + HostPort(own->address, own->port);
  for (const BusNode& n : cluster.nodes) {
    if (&n == own) continue;
    out += (out.empty() ? "" : ",") + std::string("nats://") + HostPort(n.address, n.port);
  }
  return out;
}

NodePermissions PermissionsOf(const BusCluster& cluster, const std::string& name,
                              const std::string& scope) {
  NodePermissions p;
  const BusNode* node = cluster.Find(name);
  // An unknown name gets a NodePermissions in which every list is empty.
  if (node == nullptr) return p;
  const std::string bucket = Bucket(scope);
  // Requests to anyone, broadcasts on every channel, answers.  An answer's subject holds the
  // asker's random per-life tag, which a node learns only from a request
  // it was sent (the server's own tracking of answers, allow_responses,
  // halves the requests per second of concurrent askers).
  p.publish = {scope + ".p.>", scope + ".all.>", scope + ".r.>"};
  p.subscribe = {scope + ".all.>", scope + ".r." + name + ".>", "_INBOX." + scope + "." + name + ".>"};
  // The identity bucket: read, made once, and written only under its own
  // identities.
  for (const char* api : {"$JS.API.INFO", "$JS.API.STREAM.INFO.", "$JS.API.STREAM.CREATE.",
                          "$JS.API.STREAM.MSG.GET.", "$JS.API.DIRECT.GET."}) {
    const std::string a = api;
    // API names that end in a dot take the bucket's stream name KV_<bucket> as their last token;
    // direct get also covers every subject under that name.
    if (a.back() == '.') {
      p.publish.push_back(a + "KV_" + bucket);
      if (a == "$JS.API.DIRECT.GET.") p.publish.push_back(a + "KV_" + bucket + ".>");
    } else {
      p.publish.push_back(a);
    }
  }
  // Each served item lets the node receive requests for that identity and write the bucket key of
  // the same name. For example, "12/3" under scope "tessel" gives "tessel.p.12.3" and
  // "$KV.tessel_identities.p.12.3".
  for (const std::string& item : node->serves) {
    p.subscribe.push_back(scope + ".p." + IdentityTail(item));
    p.publish.push_back("$KV." + bucket + ".p." + IdentityTail(item));
  }
  // True when the first item is "*". Such a node may take any identity, and each identity another
  // node names is then denied to it, so requests for that identity reach only its own node.
  const bool everything = ServesText(node->serves).find('*') == 0;
  if (everything) {
    for (const BusNode& other : cluster.nodes) {
      if (&other == node) continue;
      for (const std::string& item : other.serves) {
        // Another node's "*" would map to ">", and denying that would take every identity from the
        // catch-all node, so it is skipped.
        if (item == "*") continue;
        p.subscribeDeny.push_back(scope + ".p." + IdentityTail(item));
        p.publishDeny.push_back("$KV." + bucket + ".p." + IdentityTail(item));
      }
    }
  }
  return p;
}

std::string ClusterServerConfig(const BusCluster& cluster, const std::string& self,
                                const std::string& scope, const std::string& nodeFolder) {
  const BusNode* own = cluster.Find(self);
  if (own == nullptr) return std::string();
  const std::string certs = "  cert_file: \"" + nodeFolder + "/server.pem\"\n  key_file: \"" +
                            nodeFolder + "/server.key\"\n  ca_file: \"" + nodeFolder +
                            "/ca.pem\"\n  timeout: 3\n";
  std::ostringstream out;
  // With verify_and_map, the server takes each client's user from its certificate, matched against
  // the "CN=" user names written below.
  out << "# The node " << self << " of a bus of " << cluster.nodes.size() << " nodes.\n"
      << "server_name: \"" << self << "\"\n"
      << "# Every client shows a certificate of the installation's CA; it names the node.\n"
      << "tls {\n" << certs << "  verify_and_map: true\n}\n";
  // A node alone has no routes: its JetStream is not clustered then.
  if (cluster.nodes.size() > 1) {
    // Each node listens for routes on its own route port and lists every other node's route port,
    // which makes a full mesh.
    out << "cluster {\n  name: \"" << scope << "\"\n  listen: \""
        << HostPort(own->address, own->routePort) << "\"\n  tls {\n" << certs
        << "  verify: true\n  }\n  routes: [\n";
    for (const BusNode& n : cluster.nodes) {
      if (&n == own) continue;
      out << "    \"nats-route://" << HostPort(n.address, n.routePort) << "\"\n";
    }
    out << "  ]\n}\n";
  }
  out << "authorization {\n  users: [\n";
  for (const BusNode& n : cluster.nodes) {
    // Every node's rights go into every node's configuration, because ClusterEndpoint lets a
    // process fall back to any server in the list.
    const NodePermissions p = PermissionsOf(cluster, n.name, scope);
    out << "    { user: \"CN=" << n.name << "\"\n      permissions: {\n"
        << "        publish: { allow: " << List(p.publish);
    if (!p.publishDeny.empty()) out << ", deny: " << List(p.publishDeny);
    out << " }\n        subscribe: { allow: " << List(p.subscribe);
    if (!p.subscribeDeny.empty()) out << ", deny: " << List(p.subscribeDeny);
    out << " }\n      }\n    }\n";
  }
  out << "  ]\n}\n";
  return out.str();
}

}  // namespace quorvbus
