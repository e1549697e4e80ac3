/*
 * Decodes BER octets as one or more of three common message types and prints the result.
 * DecodeMessage makes a fresh message object per kind with NewMessage and lets DecodeInto run the
 * decoder over the whole buffer. It collects either the failure text or the fit, and the first
 * fitting object is then printed as text or, through PrintXml, as XML. ParseKind and KindTypeName
 * map between the command-line words and the class names used in every message.
 */
#include "tools/decode.h"

#include <tessel/asn_notify.h>
#include <tessel/commasn.h>

#include <memory>
#include <sstream>

#include <tessel/platform/asn1/asn1.h>
#include "tools/commands.h"
#include "tools/input.h"

namespace tesseltool {
namespace {

// The message of a decoding failure: "<message> (code <code>, <file>:<line>)".
struct Outcome {
  // True only when the decoder neither threw nor ran past the end and consumed every octet.
  bool ok = false;
  // Empty when ok; otherwise the text that DecodeMessage prefixes with the type name.
  std::string failure;
};

// Decodes exactly the octets into `msg`; any decoder exception is caught
// and described, and octets left after the message count as a failure.
Outcome DecodeInto(AsnType& msg, const std::string& octets) {
  Outcome outcome;
  AsnBuf buf(octets.data(), octets.size());
  AsnLen used = 0;
  try {
    // used accumulates the length the decoder consumed; it is compared with the input size below.
    msg.BDec(buf, used);
  } catch (CSM_Exception* e) {
    // The decoder throws by pointer, so the handler takes ownership and deletes it after printing.
    std::unique_ptr<CSM_Exception> owned(e);
    std::ostringstream text;
    owned->Print(text);
    outcome.failure = text.str();
    return outcome;
  }
  // A read past the end of the buffer shows as a read error rather than an exception.
  if (buf.ReadError()) {
    outcome.failure = "the octets end inside the message";
  } else if (used != octets.size()) {
    // For example, 7 octets holding a 5-octet message give "2 octet(s) left after a message of 5
    // octet(s)".
    outcome.failure = std::to_string(octets.size() - used) + " octet(s) left after a message of " +
                      std::to_string(used) + " octet(s)";
  } else {
    outcome.ok = true;
  }
  return outcome;
}

std::unique_ptr<AsnType> NewMessage(MessageKind kind) {
  // kNotify, and any value outside the three cases, falls through to the deployment notification
  // below.
  switch (kind) {
    case MessageKind::kRequest:
      return std::unique_ptr<AsnType>(new Tessel::AsnCommonRequest);
    case MessageKind::kResponse:
      return std::unique_ptr<AsnType>(new Tessel::AsnCommonResponse);
    case MessageKind::kNotify:
      break;
  }
  return std::unique_ptr<AsnType>(new Tessel::QAsnDeploymentNotify);
}

void PrintXml(const AsnType& msg, MessageKind kind, std::ostream& out) {
  switch (kind) {
    case MessageKind::kRequest:
      // The static casts hold only when msg came from NewMessage with the same kind, as
      // DecodeMessage ensures.
      static_cast<const Tessel::AsnCommonRequest&>(msg).PrintXML(out, nullptr);
      break;
    case MessageKind::kResponse:
      static_cast<const Tessel::AsnCommonResponse&>(msg).PrintXML(out, nullptr);
      break;
    case MessageKind::kNotify:
      static_cast<const Tessel::QAsnDeploymentNotify&>(msg).PrintXML(out, nullptr);
      break;
  }
}

}  // namespace

bool ParseKind(const std::string& word, MessageKind* kind) {
  if (word == "request") {
    *kind = MessageKind::kRequest;
  } else if (word == "response") {
    *kind = MessageKind::kResponse;
  } else if (word == "notify") {
    *kind = MessageKind::kNotify;
  } else {
    return false;
  }
  return true;
}

const char* KindTypeName(MessageKind kind) {
  // Mirrors NewMessage: each kind names the class NewMessage creates for it.
  switch (kind) {
    case MessageKind::kRequest:
      return "AsnCommonRequest";
    case MessageKind::kResponse:
      return "AsnCommonResponse";
    case MessageKind::kNotify:
      break;
  }
  return "QAsnDeploymentNotify";
}

int DecodeMessage(const std::string& octets, const std::vector<MessageKind>& kinds, bool xml,
                  std::ostream& out, std::ostream& err) {
  std::unique_ptr<AsnType> fitted;
  MessageKind fittedKind = MessageKind::kRequest;
  std::vector<std::string> alsoFits;
  std::vector<std::string> failures;
  // Every kind is tried even after one fits, so the note can list the other types the octets also
  // fit.
  for (MessageKind kind : kinds) {
    std::unique_ptr<AsnType> msg = NewMessage(kind);
    const Outcome outcome = DecodeInto(*msg, octets);
    if (!outcome.ok) {
      failures.push_back(std::string(KindTypeName(kind)) + ": " + outcome.failure);
    } else if (fitted) {
      alsoFits.push_back(KindTypeName(kind));
    } else {
      fitted = std::move(msg);
      fittedKind = kind;
    }
  }

  // With a single kind, the one failure fits in the sentence; otherwise each type's failure gets
  // its own indented line.
  if (!fitted) {
    if (kinds.size() == 1) {
      err << "tessel: the " << octets.size() << " octet(s) do not decode as " << failures.front()
          << "\n";
    } else {
      err << "tessel: the " << octets.size() << " octet(s) decode as none of the message types:\n";
      for (const std::string& f : failures) err << "  " << f << "\n";
    }
    return kExitFailure;
  }

  if (kinds.size() > 1) {
    std::string note = std::string("decoded as ") + KindTypeName(fittedKind) + ", " +
                       std::to_string(octets.size()) + " octet(s)";
    for (std::size_t i = 0; i < alsoFits.size(); ++i) {
      // With response and notify both fitting, the note reads "decoded as AsnCommonResponse, N
      // octet(s) (the octets also fit QAsnDeploymentNotify; use --as to choose)".
      note += (i == 0 ? " (the octets also fit " : " and ") + alsoFits[i];
      if (i + 1 == alsoFits.size()) note += "; use --as to choose)";
    }
    // The note is wrapped as an XML comment or between ASN.1 comment dashes, so it stays a comment
    // in either output.
    out << (xml ? "<!-- " : "-- ") << note << (xml ? " -->" : " --") << "\n";
  }
  if (xml) {
    PrintXml(*fitted, fittedKind, out);
  } else {
    fitted->Print(out);
  }
  out.flush();
  return kExitOk;
}

}  // namespace tesseltool
