// TEAsnEventParam: the parameter of an event, an ASN.1 value carried as its
// BER octets, so that it can cross to other processes unchanged.
#ifndef TESSEL_PLATFORM_EVENT_EVENT_PARAM_H_
#define TESSEL_PLATFORM_EVENT_EVENT_PARAM_H_

#include <string>

class AsnType;

class TEAsnEventParam {
 public:
  // Encodes `value` now; the parameter keeps no pointer to it.  A value
  // that cannot be encoded (or a null one) makes a parameter whose
  // GetAsnEvent fails.
  explicit TEAsnEventParam(const AsnType* value);
  // A parameter over octets already encoded.
  static TEAsnEventParam* FromOctets(std::string octets);
  virtual ~TEAsnEventParam();
  TEAsnEventParam(const TEAsnEventParam&) = default;
  TEAsnEventParam& operator=(const TEAsnEventParam&) = default;

  // Decodes the octets into `value`.  Returns 0, kNotEncoded when the value
  // could not be encoded in the first place, kDecodeFailed when the octets
  // do not decode as `value`'s type (`value` may then hold a part).
  virtual int GetAsnEvent(AsnType& value) const;

  bool IsEncoded() const { return m_encoded; }
  const std::string& Octets() const { return m_octets; }

  static const int kNotEncoded = -1;
  static const int kDecodeFailed = -2;

 private:
  TEAsnEventParam() = default;
  bool m_encoded = false;
  std::string m_octets;
};

#endif  // TESSEL_PLATFORM_EVENT_EVENT_PARAM_H_
