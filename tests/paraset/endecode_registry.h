// A throw-away installation whose registry holds the descriptors of the
// codec tests, and the codec loaded from it.  The codec loads once per
// process, so every test of the binary shares the one installation.
#ifndef TESSEL_TESTS_PARASET_ENDECODE_REGISTRY_H_
#define TESSEL_TESTS_PARASET_ENDECODE_REGISTRY_H_

#include <tessel/endecode.h>

#include "paraset/descriptor_loader.h"

#include <string>
#include <vector>

namespace endecode_test {

// Descriptor ids of the test rows.
enum : int {
  kExample = 1025,     // id INTEGER, name OCTET STRING
  kOptional = 1026,    // a INTEGER, opt [0x80] INTEGER
  kMissingList = 1027, // list SEQUENCE OF INTEGER, n INTEGER
  kWithNull = 1028,    // nil NULL, x INTEGER
  kWrapped = 1029,     // v INTEGER under 0xA1
  kIntList = 1030,     // the single field arr: SEQUENCE OF INTEGER
  kOuter = 1031,       // in kInner, b [0x81] INTEGER
  kInner = 1032,       // a INTEGER, b [0x81] INTEGER
  kNamed = 1033,       // attrs SEQUENCE OF named value, one named value, k INTEGER
  kTagged = 1034,      // w [0xA2] own type, p [0x82] own type
  kChain = 1035,       // v INTEGER, next [0x80] kChain (recursive)
  kReal = 1036,        // d REAL
  kPadded = 1037,      // "  id  " and " name" as stored, trimmed on load
  kText = 1038,        // s OCTET STRING, n INTEGER (message build)
  kLateRow = 1999,     // inserted only after the codec has loaded
};

struct DescRow {
  int id;
  int seq;
  const char* name;
  int type;
  int typeExt;
  int msgType;
};

const std::vector<DescRow>& TestDescriptors();

// Creates the installation on first use and points the server path at it.
void EnsureRegistry();

// EnsureRegistry, then the codec (loaded from it on first use, through the
// installed loader wrapped to count its calls).
Tessel::CEndeCode* Codec();

// Calls of the installed loader made by the codec, and that loader.
int LoaderCalls();
Tessel::DescriptorLoader InstalledLoader();

// Runs `sql` on an engine connection of the installation; false on failure.
bool ExecRegistry(const std::string& sql);

}  // namespace endecode_test

#endif  // TESSEL_TESTS_PARASET_ENDECODE_REGISTRY_H_
