// The installation's bus CA and each node's certificates, made with the
// openssl program (ECDSA P-256 keys).  Private keys are written mode 0600.
//
// A node's folder holds: name, ca.pem (the CA's certificate), server.pem
// and server.key (its server and routes; the node's address and 127.0.0.1
// in the certificate), client.pem and client.key (its processes; subject
// CN=<name>, by which the servers know the node).
#ifndef TESSEL_PLATFORM_BUS_NATS_NODE_KEYS_H_
#define TESSEL_PLATFORM_BUS_NATS_NODE_KEYS_H_

#include <string>

namespace quorvbus {

// Makes caFolder/ca.pem and caFolder/ca.key unless both exist (then kept).
// False with the reason in `*error`.
bool MakeBusCa(const std::string& caFolder, const std::string& scope, std::string* error);

// True when `certificate` (PEM) is a CA whose key is `key` (PEM); false
// with the reason otherwise.  Works in a temporary folder it removes.
bool CheckCaPair(const std::string& certificate, const std::string& key, std::string* error);

// Writes node `name`'s folder `folder` signed by the CA in `caFolder`.
// Certificates already there for the same name and address are kept.
bool IssueNodeKeys(const std::string& caFolder, const std::string& folder,
                   const std::string& name, const std::string& address, std::string* error);

// True when certificate `pem` (a file) verifies against CA file `ca`;
// false with openssl's reason otherwise.  Works in a temporary folder.
bool VerifyCertificate(const std::string& ca, const std::string& pem, std::string* error);

}  // namespace quorvbus

#endif  // TESSEL_PLATFORM_BUS_NATS_NODE_KEYS_H_
