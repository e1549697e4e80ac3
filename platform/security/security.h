// The platform's security services: login tokens and their checks, the
// operation-log record and its writer, the security client's process state.
#ifndef TESSEL_PLATFORM_SECURITY_SECURITY_H_
#define TESSEL_PLATFORM_SECURITY_SECURITY_H_

#include <tessel/platform/security/check_access.h>
#include <tessel/platform/security/log_info.h>
#include <tessel/platform/security/log_writer.h>
#include <tessel/platform/security/sac_instance.h>
#include <tessel/platform/security/trace_client.h>

#endif  // TESSEL_PLATFORM_SECURITY_SECURITY_H_
