// How a process connects to its node's bus server: the servers to try (its
// own node's first, the others as fallbacks), TLS with the installation's
// CA, and the node's client certificate, by which the servers know the node
// and what it may do.
//
// The node's settings come from the environment, else from the folder
// etc/bus/node of the installation in QUORV_SERVER_PATH (written by
// `tessel install --node`):
//   QUORV_BUS_NODE  the node's name              (node/name)
//   QUORV_BUS_CA    the installation's CA, PEM    (node/ca.pem)
//   QUORV_BUS_CERT  the node's client certificate (node/client.pem)
//   QUORV_BUS_KEY   its private key               (node/client.key)
// Without a CA the connection is plain (one machine, loopback).
#ifndef TESSEL_PLATFORM_BUS_NATS_CONNECT_OPTIONS_H_
#define TESSEL_PLATFORM_BUS_NATS_CONNECT_OPTIONS_H_

#include <string>
#include <vector>

struct __natsOptions;

namespace quorvbus {

// A lost link is tried again this often, the servers in their order, so a
// process whose server died is on another within about this plus the TLS
// handshake.
const int kReconnectWaitMs = 100;

struct BusSecurity {
  std::string node;
  std::string ca, cert, key;
  bool Secure() const { return !ca.empty(); }
};

// The settings of this process's node (read each time).
BusSecurity CurrentBusSecurity();

// The servers in `endpoint`: addresses separated by commas, in order.
std::vector<std::string> SplitEndpoint(const std::string& endpoint);

// The start of every reply subject of this process: "<scope>.r." on one
// machine, "<scope>.r.<node>." on a node of several, so that a node's
// servers can let it read only its own answers.
std::string ReplySubjectPrefix(const std::string& scope, const BusSecurity& security);
// Likewise the client library's own inboxes: "_INBOX.<scope>.<node>".
std::string InboxPrefix(const std::string& scope, const BusSecurity& security);

// Sets on `options` the servers of `endpoint` (in their order, none
// shuffled), the reconnect policy and, when `security` has a CA, TLS
// verified with it and the node's certificate.  False with the reason in
// `*error` (no address, a file missing).
bool ApplyConnectOptions(__natsOptions* options, const std::string& endpoint,
                         const std::string& scope, const BusSecurity& security,
                         std::string* error);

}  // namespace quorvbus

#endif  // TESSEL_PLATFORM_BUS_NATS_CONNECT_OPTIONS_H_
