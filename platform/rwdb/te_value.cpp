/*
 * Builds a text TEValue as a String or Blob of the same octets.
 */
#include <tessel/platform/rwdb/te_value.h>

TEValue::TEValue(const RWCString& text, bool isBlob)
    : RWDBValue(isBlob ? RWDBValue(RWDBBlob(text.data(), text.length())) : RWDBValue(text)) {}
