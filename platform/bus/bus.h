// The platform's task and messaging library: command messages, process
// identity, tasks and task managers, the served-command registry and the
// application manager that links the process to the bus.
#ifndef TESSEL_PLATFORM_BUS_BUS_H_
#define TESSEL_PLATFORM_BUS_BUS_H_

#include <tessel/platform/bus/app_mgr.h>
#include <tessel/platform/bus/cmd_msg.h>
#include <tessel/platform/bus/identity.h>
#include <tessel/platform/bus/join.h>
#include <tessel/platform/bus/task.h>
#include <tessel/platform/bus/task_creator.h>

#endif  // TESSEL_PLATFORM_BUS_BUS_H_
