/*
 * Keeps one process-wide record of this process's bus identity and of where the bus is. The record
 * is built on first use from environment variables, and after that it changes only through the
 * setters. Every getter and setter holds IdentityMutex while it touches TheIdentity, so a reader
 * gets a copy made under the lock and never sees a string being written. The bus address defaults
 * to the installation's own servers, found through QUORV_SERVER_PATH and the node list, and a
 * non-empty QUORV_BUS replaces it.
 */
#include <tessel/platform/bus/identity.h>

#include <cstdlib>
#include <mutex>

#include <tessel/platform/bus/nats/cluster.h>
#include <tessel/platform/bus/nats/connect_options.h>
#include <tessel/platform/bus/nats/server.h>

namespace {

struct Identity {
  unsigned short procId = 0;
  unsigned short handle = 0;
  unsigned short desk = 0;
  std::string endpoint;  // empty: none known
  std::string scope = "tessel";
  std::string hostIp = "127.0.0.1";
  std::string token;
};

unsigned short EnvNumber(const char* name) {
  const char* text = std::getenv(name);
  // An unset variable gives 0, and so does text that does not start with digits; strtoul stops at
  // the first non-digit, so "12abc" gives 12.
  return text != nullptr ? static_cast<unsigned short>(std::strtoul(text, nullptr, 10)) : 0;
}

void EnvText(const char* name, std::string& into) {
  const char* text = std::getenv(name);
  // A variable set to the empty string counts as unset, so the default stays in place.
  if (text != nullptr && *text != '\0') into = text;
}

// The bus of the installation that QUORV_SERVER_PATH names, when its port
// is known (kept by `tessel bus`); empty otherwise.
// On a node of several: the node's own server, then the others.
std::string InstallationEndpoint() {
  const char* root = std::getenv("QUORV_SERVER_PATH");
  if (root == nullptr || *root == '\0') return std::string();
  const std::string folder = QuorvBusServer::InstallationFolder(root);
  quorvbus::BusCluster cluster;
  std::string error;
  const quorvbus::BusSecurity node = quorvbus::CurrentBusSecurity();
  // ReadBusCluster returns 0 only for a file it read and parsed. A missing or malformed file, a
  // process with no node name, or a node the list lacks all fall back to the single local server.
  if (!node.node.empty() && quorvbus::ReadBusCluster(folder + "/nodes.conf", &cluster, &error) == 0 &&
      cluster.Find(node.node) != nullptr) {
    return quorvbus::ClusterEndpoint(cluster, node.node);
  }
  return QuorvBusServer::LocalEndpoint(folder);
}

std::mutex& IdentityMutex() {
  static std::mutex mutex;
  return mutex;
}

// REQUIRES: IdentityMutex() held.
Identity& TheIdentity() {
  // The lambda runs once, on the first call under the lock, so later changes to the environment
  // are not seen.
  static Identity identity = [] {
    Identity id;
    id.procId = EnvNumber("QUORV_PROC_ID");
    id.handle = EnvNumber("QUORV_PROC_HANDLE");
    id.desk = EnvNumber("QUORV_DESK_ID");
    id.endpoint = InstallationEndpoint();
    // This is read after the installation's address so that a non-empty QUORV_BUS wins over it.
    EnvText("QUORV_BUS", id.endpoint);
    EnvText("QUORV_BUS_SCOPE", id.scope);
    EnvText("QUORV_HOST_IP", id.hostIp);
    EnvText("QUORV_TOKEN", id.token);
    return id;
  }();
  return identity;
}

template <typename T>
T Read(T Identity::*field) {
  std::lock_guard<std::mutex> lock(IdentityMutex());
  // Returns by value, so the caller's copy is taken while the lock is held.
  return TheIdentity().*field;
}

template <typename T>
void Write(T Identity::*field, const T& value) {
  std::lock_guard<std::mutex> lock(IdentityMutex());
  TheIdentity().*field = value;
}

}  // namespace

unsigned short QuorvGetProcId() { return Read(&Identity::procId); }
unsigned short QuorvGetProcHandle() { return Read(&Identity::handle); }
unsigned short QuorvGetDeskId() { return Read(&Identity::desk); }

void QuorvSetProcIdentity(unsigned short procId, unsigned short handle, unsigned short desk) {
  // All three fields are set under one lock, so no reader sees a new type together with an old
  // handle.
  std::lock_guard<std::mutex> lock(IdentityMutex());
  Identity& id = TheIdentity();
  id.procId = procId;
  id.handle = handle;
  id.desk = desk;
}

std::string QuorvGetBusEndpoint() { return Read(&Identity::endpoint); }
void QuorvSetBusEndpoint(const std::string& endpoint) { Write(&Identity::endpoint, endpoint); }
std::string QuorvGetBusScope() { return Read(&Identity::scope); }
void QuorvSetBusScope(const std::string& scope) { Write(&Identity::scope, scope); }
std::string QuorvGetHostIP() { return Read(&Identity::hostIp); }
void QuorvSetHostIP(const std::string& address) { Write(&Identity::hostIp, address); }
std::string QuorvGetLoginToken() { return Read(&Identity::token); }
void QuorvSetLoginToken(const std::string& token) { Write(&Identity::token, token); }
