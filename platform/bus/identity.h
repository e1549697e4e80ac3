// This process's identity on the bus and where the bus is.
//
// The identity comes from the environment, read once on first use:
//   QUORV_PROC_ID      process type number (default 0)
//   QUORV_PROC_HANDLE  instance handle among processes of that type (default 0)
//   QUORV_DESK_ID      desk number (default 0)
//   QUORV_BUS          the bus server's address, or several separated by
//                      commas, this node's first (default: the address and
//                      port kept in etc/bus of the installation in
//                      QUORV_SERVER_PATH; none otherwise, and joining fails)
//   QUORV_BUS_SCOPE    the installation's prefix of the bus subjects
//                      (default "tessel")
//   QUORV_HOST_IP      the address stamped on sent messages (default 127.0.0.1)
//   QUORV_TOKEN        the login token stamped on sent messages (default empty)
// or from QuorvSetProcIdentity and the setters below, which win over it.
#ifndef TESSEL_PLATFORM_BUS_IDENTITY_H_
#define TESSEL_PLATFORM_BUS_IDENTITY_H_

#include <string>

unsigned short QuorvGetProcId();
unsigned short QuorvGetProcHandle();
unsigned short QuorvGetDeskId();
void QuorvSetProcIdentity(unsigned short procId, unsigned short handle, unsigned short desk = 0);

std::string QuorvGetBusEndpoint();
void QuorvSetBusEndpoint(const std::string& endpoint);

std::string QuorvGetBusScope();
void QuorvSetBusScope(const std::string& scope);

std::string QuorvGetHostIP();
void QuorvSetHostIP(const std::string& address);

std::string QuorvGetLoginToken();
void QuorvSetLoginToken(const std::string& token);

#endif  // TESSEL_PLATFORM_BUS_IDENTITY_H_
