// Where the codec's descriptors come from.  They are kept in the registry,
// which this layer does not reach: the database layer installs the loader
// (when the library is loaded), and the codec calls it on its first use.
#ifndef TESSEL_PARASET_DESCRIPTOR_LOADER_H_
#define TESSEL_PARASET_DESCRIPTOR_LOADER_H_

#include <string>
#include <vector>

namespace Tessel {

// One field of a descriptor, as stored.
struct DescriptorRow {
  int id;
  int seq;
  std::string name;  // untrimmed
  int type;
  int typeExt;
  int msgType;
};

// Appends the fields of every descriptor to `rows`, ordered by id and seq.
// Returns 0, or the error code of the failed read (nothing appended).
using DescriptorLoader = unsigned long (*)(std::vector<DescriptorRow>& rows);

// Sets the loader the codec uses; null leaves the codec without
// descriptors.  REQUIRES: called before the codec's first use to take effect.
void SetDescriptorLoader(DescriptorLoader loader);
DescriptorLoader GetDescriptorLoader();

}  // namespace Tessel

#endif  // TESSEL_PARASET_DESCRIPTOR_LOADER_H_
