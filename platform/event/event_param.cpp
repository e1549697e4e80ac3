/*
 * Carries an ASN.1 value as its encoded octets. The constructor encodes once and records whether
 * that worked, FromOctets adopts octets as already encoded, and GetAsnEvent decodes them back.
 */
#include <tessel/platform/event/event_param.h>

#include <tessel/platform/asn1/asn_pdu.h>

TEAsnEventParam::TEAsnEventParam(const AsnType* value) {
  // Encoding does not change the value; the runtime's signature is not const.
  if (value != nullptr) m_encoded = AsnEncode(const_cast<AsnType*>(value), m_octets);
}

TEAsnEventParam* TEAsnEventParam::FromOctets(std::string octets) {
  // Built with new through the private default constructor; nothing here deletes it.
  TEAsnEventParam* param = new TEAsnEventParam();
  param->m_encoded = true;
  param->m_octets = std::move(octets);
  return param;
}

TEAsnEventParam::~TEAsnEventParam() {}

int TEAsnEventParam::GetAsnEvent(AsnType& value) const {
  if (!m_encoded) return kNotEncoded;
  return AsnDecode(&value, m_octets.data(), static_cast<AsnLen>(m_octets.size()))
             ? 0
             : kDecodeFailed;
}
