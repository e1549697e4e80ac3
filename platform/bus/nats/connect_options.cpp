/*
 * Works out how this process reaches the bus: its node name and TLS files, read again from the
 * installation folder and the environment on every call. ApplyConnectOptions combines these with
 * an endpoint string into natsOptions. It takes the server order from SplitEndpoint, and
 * InboxPrefix gives the inbox subjects that the node permissions in the cluster configuration
 * allow.
 */
#include <tessel/platform/bus/nats/connect_options.h>

#include <nats/nats.h>
#include <unistd.h>

#include <cstdlib>

#include <tessel/platform/bus/nats/server.h>

namespace quorvbus {

namespace {

std::string Env(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? text : "";
}

// `path` when the file exists, else empty.
std::string Existing(const std::string& path) {
  // Only existence is checked, not whether the file can be read.
  return access(path.c_str(), F_OK) == 0 ? path : std::string();
}

}  // namespace

BusSecurity CurrentBusSecurity() {
  BusSecurity s;
  const std::string root = Env("QUORV_SERVER_PATH");
  if (!root.empty()) {
    const std::string node = QuorvBusServer::InstallationFolder(root) + "/node";
    s.node = ReadNodeName(node);
    s.ca = Existing(node + "/ca.pem");
    s.cert = Existing(node + "/client.pem");
    s.key = Existing(node + "/client.key");
  }
  // Each non-empty variable overrides the value read from the folder, one setting at a time.
  if (!Env("QUORV_BUS_NODE").empty()) s.node = Env("QUORV_BUS_NODE");
  if (!Env("QUORV_BUS_CA").empty()) s.ca = Env("QUORV_BUS_CA");
  if (!Env("QUORV_BUS_CERT").empty()) s.cert = Env("QUORV_BUS_CERT");
  if (!Env("QUORV_BUS_KEY").empty()) s.key = Env("QUORV_BUS_KEY");
  return s;
}

std::vector<std::string> SplitEndpoint(const std::string& endpoint) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= endpoint.size()) {
    std::size_t comma = endpoint.find(',', start);
    if (comma == std::string::npos) comma = endpoint.size();
    std::string one = endpoint.substr(start, comma - start);
    while (!one.empty() && one.front() == ' ') one.erase(0, 1);
    while (!one.empty() && one.back() == ' ') one.pop_back();
    if (!one.empty()) out.push_back(one);
    start = comma + 1;
  }
  return out;
}

std::string ReplySubjectPrefix(const std::string& scope, const BusSecurity& security) {
  // With scope "tessel" and node "n1" the result is "tessel.r.n1.", which matches the subscribe
  // right that PermissionsOf grants that node.
  return security.node.empty() ? scope + ".r." : scope + ".r." + security.node + ".";
}

std::string InboxPrefix(const std::string& scope, const BusSecurity& security) {
  return security.node.empty() ? std::string("_INBOX") : "_INBOX." + scope + "." + security.node;
}

bool ApplyConnectOptions(natsOptions* options, const std::string& endpoint,
                         const std::string& scope, const BusSecurity& security,
                         std::string* error) {
  const std::vector<std::string> servers = SplitEndpoint(endpoint);
  if (servers.empty()) {
    *error =
        "no bus address: set QUORV_BUS to nats://HOST:PORT, or QUORV_SERVER_PATH to an "
        "installation whose bus has run (tessel bus)";
    return false;
  }
  std::vector<const char*> urls;
  for (const std::string& s : servers) urls.push_back(s.c_str());
  if (natsOptions_SetServers(options, urls.data(), static_cast<int>(urls.size())) != NATS_OK) {
    *error = "the bus address '" + endpoint + "' is not readable";
    return false;
  }
  // This node's server first, the others in their order.
  natsOptions_SetNoRandomize(options, true);
  // A value of -1 retries without limit.
  natsOptions_SetMaxReconnect(options, -1);
  natsOptions_SetReconnectWait(options, kReconnectWaitMs);
  if (!security.node.empty()) {
    // This is set only on a node of several, whose server allows it to subscribe only to inboxes
    // under its own name.
    natsOptions_SetCustomInboxPrefix(options, InboxPrefix(scope, security).c_str());
  }
  // Without a CA the connection stays plain, and no certificate is loaded even if one is set.
  if (!security.Secure()) return true;
  if (natsOptions_SetSecure(options, true) != NATS_OK ||
      natsOptions_LoadCATrustedCertificates(options, security.ca.c_str()) != NATS_OK) {
    *error = "cannot read the bus CA " + security.ca;
    return false;
  }
  // A client certificate is optional: without one the server is still verified against the CA, but
  // the client shows none.
  if (!security.cert.empty() &&
      natsOptions_LoadCertificatesChain(options, security.cert.c_str(), security.key.c_str()) !=
          NATS_OK) {
    *error = "cannot read the node's certificate " + security.cert + " or its key";
    return false;
  }
  return true;
}

}  // namespace quorvbus
