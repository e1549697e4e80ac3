// The bus of several nodes: one nats-server per node, routes between them,
// TLS everywhere with the installation's CA, and a user per node (known by
// its client certificate) allowed only what its processes need.
//
// Every node keeps the list in etc/bus/nodes.conf, a line per node:
//   NAME ADDRESS CLIENT_PORT ROUTE_PORT SERVES
// SERVES is "-" (nothing), "*" (every identity no other node names) or
// identities TYPE/HANDLE (HANDLE may be *) separated by commas.
#ifndef TESSEL_PLATFORM_BUS_NATS_CLUSTER_H_
#define TESSEL_PLATFORM_BUS_NATS_CLUSTER_H_

#include <string>
#include <vector>

namespace quorvbus {

struct BusNode {
  std::string name;
  std::string address;
  int port = 4222;
  int routePort = 6222;
  std::vector<std::string> serves;  // "*", "TYPE/HANDLE", "TYPE/*"
};

struct BusCluster {
  std::vector<BusNode> nodes;
  const BusNode* Find(const std::string& name) const;
  BusNode* Find(const std::string& name);
};

// A node name: letters, digits, '-' and '_' (it is a subject token).
bool IsNodeName(const std::string& name);
// SERVES as written on the command line or in the file; false with the
// reason in `*error` when an item is not "*", TYPE/HANDLE or TYPE/*.
bool ParseServes(const std::string& text, std::vector<std::string>* serves, std::string* error);
std::string ServesText(const std::vector<std::string>& serves);

// The name of this node, kept in `nodeFolder`/name by the installer; empty
// when there is none.
std::string ReadNodeName(const std::string& nodeFolder);

// Reads `path`.  1 when the file does not exist, 0 when read, -1 with the
// reason in `*error` when it is not readable or malformed.
int ReadBusCluster(const std::string& path, BusCluster* cluster, std::string* error);
// Writes `path` through a temporary file.  False with the reason.
bool WriteBusCluster(const std::string& path, const BusCluster& cluster, std::string* error);

// The servers a process of node `self` tries: its own first, then the
// others in the list's order ("nats://A:P,nats://B:P").
std::string ClusterEndpoint(const BusCluster& cluster, const std::string& self);

// The configuration text (to follow the base one) of node `self`'s server
// in installation `scope`, its certificates in `nodeFolder`: TLS required
// of every client and verified, routes over verified TLS to the other
// nodes, JetStream clustered, and each node's permissions.
std::string ClusterServerConfig(const BusCluster& cluster, const std::string& self,
                                const std::string& scope, const std::string& nodeFolder);

// The subjects node `name` may subscribe to / publish on, and those denied
// within them (for the node that serves "*": what the others serve).
struct NodePermissions {
  std::vector<std::string> publish, subscribe, subscribeDeny, publishDeny;
};
NodePermissions PermissionsOf(const BusCluster& cluster, const std::string& name,
                              const std::string& scope);

}  // namespace quorvbus

#endif  // TESSEL_PLATFORM_BUS_NATS_CLUSTER_H_
