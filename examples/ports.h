// What the example processes agree on: who serves, and the command.
#ifndef TESSEL_EXAMPLES_PORTS_H_
#define TESSEL_EXAMPLES_PORTS_H_

// The serving process is (kServerType, 1) on the bus.
const unsigned short kServerType = 700;
// The notification listener is (kListenerType, 1).
const unsigned short kListenerType = 701;
// "Port states": a request with the user and the device, answered with one
// table, a row per port.
const unsigned long kCmdPortStates = 0xB0F101;

#endif  // TESSEL_EXAMPLES_PORTS_H_
