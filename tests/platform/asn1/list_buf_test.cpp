/*
 * Exercises the BER building blocks below the typed values: AsnBuf's backwards writing, size
 * limit, read cursor and depth counter, then List<T> with its current-element cursor, then
 * AsnSeqOf lists encoded, decoded and printed. Because writes go backwards, expected bytes are
 * built by prepending, and a buffer filled by BEnc must go through ResetInReadMode before it is
 * read. Pair is a hand-written SEQUENCE used to check lists of constructed elements.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <tessel/platform/asn1/asn1.h>
#include "support/ber_hex.h"

namespace {

using tessel_test::DecodeError;
using tessel_test::Encode;
using tessel_test::Hex;
using tessel_test::Octets;

// ---- AsnBuf ------------------------------------------------------------------------

TEST(AsnBufWrite, GrowsAndKeepsOrder) {
  // Each Rvs write lands in front of earlier ones, so expect inserts at position 0; the loop
  // writes 33,334 five-byte segments and 66,666 single bytes, 233,336 bytes in all.
  AsnBuf b;
  std::string expect;
  for (int i = 0; i < 100000; ++i) {
    // i * 7 keeps only its low 8 bits, so byte values cycle and a misordered write would show.
    unsigned char c = static_cast<unsigned char>(i * 7);
    if (i % 3 == 0) {
      unsigned char seg[5] = {c, 1, 2, 3, 4};
      b.PutSegRvs(seg, sizeof seg);
      expect.insert(0, reinterpret_cast<const char*>(seg), sizeof seg);
    } else {
      b.PutByteRvs(c);
      expect.insert(expect.begin(), static_cast<char>(c));
    }
  }
  ASSERT_EQ(b.Length(), expect.size());
  EXPECT_EQ(b.str(), expect);
  EXPECT_FALSE(b.WriteError());
}

TEST(AsnBufWrite, SizeLimitSetsWriteError) {
  // The 4-byte limit sits below the constructor's 8: "abc" plus 'x' fill it exactly and 'y', the
  // fifth byte, sets the write error.
  AsnBuf b(8);
  b.SetMaxSize(4);
  b.PutSegRvs("abc", 3);
  b.PutByteRvs('x');
  EXPECT_FALSE(b.WriteError());
  b.PutByteRvs('y');
  EXPECT_TRUE(b.WriteError());
  // Reset clears the error and the contents and, as the 10-byte write shows, drops the 4-byte
  // limit.
  b.Reset();
  EXPECT_FALSE(b.WriteError());
  EXPECT_EQ(b.Length(), 0u);
  b.PutSegRvs("0123456789", 10);  // the default limit again
  EXPECT_FALSE(b.WriteError());
}

TEST(AsnBufRead, ReportsReadsPastTheEnd) {
  std::string in = Octets("01 02 03");
  AsnBuf b(in.data(), in.size());
  EXPECT_EQ(b.PeekByte(), 1);
  EXPECT_EQ(b.GetByte(), 1);
  // Asking for 3 bytes with 2 left returns null and sets the read error without consuming
  // anything: Remaining stays 2 and GetSeg(2) still succeeds.
  EXPECT_EQ(b.GetSeg(3), nullptr);
  EXPECT_TRUE(b.ReadError());
  EXPECT_EQ(b.Remaining(), 2u);
  const unsigned char* p = b.GetSeg(2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[1], 3);
  // Past the end both calls return 0, so a 0 alone does not tell a zero byte from the end of data.
  EXPECT_EQ(b.PeekByte(), 0);
  EXPECT_EQ(b.GetByte(), 0);
  b.InstallData(in.data(), 1);
  EXPECT_FALSE(b.ReadError());
  EXPECT_EQ(b.Remaining(), 1u);
}

TEST(AsnBufRead, ReadsBackWhatWasWritten) {
  AsnBuf b;
  AsnInt v(-129);
  v.BEnc(b);
  // -129 encodes as 02 02 FF 7F, the 4 bytes counted below.
  b.ResetInReadMode();
  EXPECT_EQ(b.Remaining(), 4u);
  AsnInt back;
  AsnLen used = 0;
  back.BDec(b, used);
  EXPECT_EQ(back.Value(), -129);
}

TEST(AsnDepth, GuardCountsAndLimits) {
  AsnBuf b;
  b.SetMaxDepth(2);
  {
    // Each guard raises Depth when built and lowers it when destroyed; with the limit at 2 a third
    // must throw.
    AsnDepthGuard g1(b);
    AsnDepthGuard g2(b);
    EXPECT_EQ(b.Depth(), 2u);
    try {
      AsnDepthGuard g3(b);
      ADD_FAILURE() << "no exception";
    } catch (CSM_Exception* e) {
      delete e;
    }
    EXPECT_EQ(b.Depth(), 2u);
  }
  EXPECT_EQ(b.Depth(), 0u);
}

// ---- List<T> -------------------------------------------------------------------------

std::string Texts(const List<AsnOcts>& l) {
  std::string s;
  for (const AsnOcts& o : l) s += o.str() + ";";
  return s;
}

TEST(ListOps, CurrentElementFollowsEdits) {
  List<AsnOcts> l;
  EXPECT_EQ(l.First(), nullptr);
  EXPECT_EQ(l.Curr(), nullptr);
  *l.Append() = "b";
  *l.Prepend() = "a";
  // Prepend and Append make the new element current, which is why InsertBefore puts c in front of
  // d.
  EXPECT_EQ(l.Curr()->str(), "a");
  *l.Append() = "d";
  *l.InsertBefore() = "c";
  EXPECT_EQ(Texts(l), "a;b;c;d;");
  EXPECT_EQ(l.Count(), 4u);
  // SetCurrElmt counts from 0; InsertAfter then makes b2 current.
  EXPECT_EQ(l.SetCurrElmt(1)->str(), "b");
  *l.InsertAfter() = "b2";
  EXPECT_EQ(Texts(l), "a;b;b2;c;d;");
  // An index past the end returns null and keeps b2 current.
  EXPECT_EQ(l.SetCurrElmt(9), nullptr);
  EXPECT_EQ(l.Curr()->str(), "b2");
  // Removing moves the cursor to the next element, or to the previous one when the last element
  // (d, below) is removed.
  l.RemoveCurrFromList();
  EXPECT_EQ(l.Curr()->str(), "c");
  l.SetCurrToLast();
  l.RemoveCurrFromList();
  EXPECT_EQ(l.Curr()->str(), "c");
  EXPECT_EQ(l.Last()->str(), "c");
  l.SetCurrToFirst();
  EXPECT_EQ(l.GoNext()->str(), "b");
  EXPECT_EQ(l.GoPrev()->str(), "a");
  EXPECT_EQ(l.GoPrev(), nullptr);
  EXPECT_EQ(Texts(l), "a;b;c;");
  l.Clear();
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.Last(), nullptr);
}

TEST(ListOps, CopiesDeeply) {
  List<AsnOcts> a;
  *a.Append() = "x";
  *a.Append() = "y";
  // The copy owns its elements: changing b's first leaves a untouched.
  List<AsnOcts> b(a);
  *b.First() = "changed";
  EXPECT_EQ(Texts(a), "x;y;");
  EXPECT_EQ(Texts(b), "changed;y;");
  b = a;
  EXPECT_EQ(Texts(b), "x;y;");
  List<AsnOcts>& self = b;
  b = self;
  EXPECT_EQ(Texts(b), "x;y;");
  List<AsnOcts> c(std::move(b));
  EXPECT_EQ(Texts(c), "x;y;");
  EXPECT_TRUE(b.IsEmpty());  // NOLINT: moved-from is empty by contract
  // Stepping back once from end() reaches the last element.
  List<AsnOcts>::iterator it = c.end();
  --it;
  EXPECT_EQ(it->str(), "y");
}

TEST(ListOps, LongListsKeepElementsInPlace) {
  List<AsnOcts> l;
  std::vector<AsnOcts*> where;
  for (int i = 0; i < 5000; ++i) {
    // where keeps the returned addresses to show later that removals and prepends never move
    // surviving elements.
    AsnOcts* e = l.Append();
    *e = std::to_string(i);
    where.push_back(e);
  }
  EXPECT_EQ(where[1234]->str(), "1234");
  // Remove every other element, then add as many again: freed slots are reused.
  l.SetCurrToFirst();
  // Each removal advances the cursor and GoNext skips one more, so elements 0, 2, 4, ... go and
  // 2500 odd ones stay, "1" first.
  for (int i = 0; i < 2500; ++i) {
    l.RemoveCurrFromList();
    l.GoNext();
  }
  EXPECT_EQ(l.Count(), 2500u);
  EXPECT_EQ(l.First()->str(), "1");
  for (int i = 0; i < 2500; ++i) *l.Prepend() = "p";
  EXPECT_EQ(l.Count(), 5000u);
  EXPECT_EQ(where[4999]->str(), "4999");
  List<AsnOcts> copy(l);
  l.Clear();
  EXPECT_EQ(copy.Count(), 5000u);
  EXPECT_EQ(copy.Last()->str(), "4999");
}

// ---- AsnList / AsnSeqOf --------------------------------------------------------------

class IntList : public AsnSeqOf<AsnInt> {
 public:
  // These overrides keep the derived type in copies and make Print show "IntList".
  AsnType* Clone() const override { return new IntList(*this); }
  const char* typeName() const override { return "IntList"; }
};

// A SEQUENCE element type, to check lists of sequences.
class Pair : public AsnType {
 public:
  AsnInt a;
  AsnOcts b;
  AsnType* Clone() const override { return new Pair(*this); }
  // After the SEQUENCE tag and length, AsnSeqReader walks the contents: each Next names the tags
  // accepted for a component (0x02 for INTEGER, 0x04 or constructed 0x24 for OCTET STRING), and
  // Missing reports an absent one.
  void BDec(AsnBuf& buf, AsnLen& n) override {
    AsnTag tag = BDecTag(buf, n);
    if (tag != ASN_TAG_SEQ) throw new CSM_Exception(-9, "test", __LINE__, "Pair::BDec: ERROR - wrong tag");
    AsnLen len = BDecLen(buf, n);
    static const AsnSeqErrors kErrors{"test", -9, ASN_ERR_SEQ_LENGTH, AsnSeqErrors::kPeek};
    AsnSeqReader d(buf, len, kErrors, "Pair");
    if (!d.Next(0x02, 0x02, false)) d.Missing(ASN_ERR_SEQ_MISSING);
    d.Untagged(a);
    if (!d.Next(0x04, 0x24, false)) d.Missing(ASN_ERR_SEQ_MISSING);
    d.Untagged(b);
    d.Finish(n);
  }
  AsnLen BEnc(AsnBuf& buf) override {
    // The buffer fills backwards, so b goes first, then a, then their length and tag 0x30; the
    // output reads tag, length, a, b.
    AsnLen len = b.BEnc(buf);
    len += a.BEnc(buf);
    len += BEncDefLen(buf, len);
    return len + BEncTag1(buf, 0x30);
  }
  void Print(std::ostream& os) const override { os << "{ " << a << " " << b.str() << " }\n"; }
  void PrintXML(std::ostream& os, const char*) const { os << "<Pair/>\n"; }
  const char* typeName() const override { return "Pair"; }
};

TEST(AsnListCodec, EncodesDefiniteAndDecodesBothForms) {
  IntList l;
  *l.Append() = 1;
  *l.Append() = 300;
  // 07 covers 02 01 01 (3 octets) plus 02 02 01 2C (4), 300 being 0x012C.
  EXPECT_EQ(Encode(l), "30 07 02 01 01 02 02 01 2C");

  struct {
    const char* octets;
    const char* values;
  } cases[] = {{"30 07 02 01 01 02 02 01 2C", "1,300,"},
               {"30 80 02 01 01 02 02 01 2C 00 00", "1,300,"},
               {"30 00", ""},
               {"30 80 00 00", ""}};
  for (const auto& c : cases) {
    IntList back;
    *back.Append() = 99;  // decoding replaces old elements
    AsnLen used = 0;
    ASSERT_EQ(DecodeError(back, c.octets, &used), nullptr) << c.octets;
    std::string got;
    for (const AsnInt& v : back) got += std::to_string(v.Value()) + ",";
    EXPECT_EQ(got, c.values);
    // used must cover every input octet, the 00 00 end-of-contents included.
    EXPECT_EQ(used, Octets(c.octets).size());
  }
  IntList empty;
  EXPECT_EQ(Encode(empty), "30 00");
}

TEST(AsnListCodec, ErrorsNameTheListTemplate) {
  struct {
    const char* octets;
    long code;
    const char* message;
    const char* file;
  } cases[] = {
      {"31 00", -54, "AsnList::BDec: ERROR tag on SEQUENCE OF is wrong.", "asn-list"},
      {"30 03 04 01 41", -1, "Unexpected Tag", "asn-list"},
      {"30 80 02 01 01 04 01 41 00 00", -1, "Unexpected Tag", "asn-list"},
      {"30 05 02 01 01", ASN_ERR_LEN, "BDecLen: ERROR - length exceeds the octets present", "asn-tag-len"},
      {"30 04 02 01 01 02 01 02 01 07", ASN_ERR_SEQOF_LENGTH,
       "AsnList::BDecContent: ERROR - element overruns the SEQUENCE OF", "asn-list"},
      {"30 80 02 01 01", ASN_ERR_EOC, "BDecEoc: ERROR - end of data where end-of-contents was expected",
       "asn-tag-len"},
  };
  // In the overrun case the list holds 4 content octets, but its second INTEGER 02 01 02 starts at
  // the fourth and ends two past it.
  for (const auto& c : cases) {
    IntList l;
    std::unique_ptr<CSM_Exception> e = DecodeError(l, c.octets);
    ASSERT_NE(e, nullptr) << c.octets;
    EXPECT_EQ(e->GetCode(), c.code) << c.octets;
    EXPECT_EQ(e->GetMessage(), c.message) << c.octets;
    EXPECT_EQ(e->GetFile(), c.file) << c.octets;
  }
}

// Definite-length lists size their storage from the elements' identifier
// and length octets before decoding; whatever those octets say, the decode
// itself decides the values and the errors.
TEST(AsnListCodec, StorageHintNeverChangesTheOutcome) {
  struct {
    const char* octets;
    const char* values;  // or the error message
  } cases[] = {
      {"30 0C 02 81 01 05 02 82 00 01 06 02 01 07", "5,6,7,"},  // long-form lengths
      {"30 0A 02 01 01 30 80 00 00 02 01 02", "Unexpected Tag"},  // indefinite element
      {"30 06 02 01 01 02 84 00", "BDecLen: ERROR - length octets truncated"},
      {"30 06 02 01 01 1F 81 00", "Unexpected Tag"},  // high tag number
      {"30 05 02 01 01 02 7F", "BDecLen: ERROR - length exceeds the octets present"},
      {"30 07 02 01 01 02 85 01 01", "BDecLen: ERROR - length octets truncated"},
  };
  // First case traced: 0C is 12 octets, 4 for 02 81 01 05, 5 for 02 82 00 01 06, 3 for 02 01 07.
  for (const auto& c : cases) {
    IntList l;
    std::unique_ptr<CSM_Exception> e = DecodeError(l, c.octets);
    std::string got;
    if (e) {
      got = e->GetMessage();
    } else {
      for (const AsnInt& v : l) got += std::to_string(v.Value()) + ",";
    }
    EXPECT_EQ(got, c.values) << c.octets;
  }
  // A long list decodes into storage sized once; the elements stay in order.
  AsnBuf b;
  IntList big;
  for (int i = 0; i < 5000; ++i) *big.Append() = i;
  big.BEnc(b);
  b.ResetInReadMode();
  IntList back;
  AsnLen used = 0;
  back.BDec(b, used);
  ASSERT_EQ(back.Count(), 5000u);
  int expect = 0;
  for (const AsnInt& v : back) EXPECT_EQ(v.Value(), expect++);
}

TEST(AsnListCodec, ListOfSequences) {
  AsnSeqOf<Pair> l;
  Pair* p = l.Append();
  p->a = 7;
  p->b = "x";
  EXPECT_EQ(Encode(l), "30 08 30 06 02 01 07 04 01 78");
  AsnSeqOf<Pair> back;
  // The list and the Pair are both indefinite, each closed by its own 00 00.
  ASSERT_EQ(DecodeError(back, "30 80 30 80 02 01 07 04 01 78 00 00 00 00"), nullptr);
  ASSERT_EQ(back.Count(), 1u);
  EXPECT_EQ(back.First()->b.str(), "x");
  // The list itself rejects the INTEGER element with "Unexpected Tag", not Pair::BDec's wrong-tag
  // message.
  std::unique_ptr<CSM_Exception> e = DecodeError(back, "30 03 02 01 07");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetMessage(), "Unexpected Tag");
  std::unique_ptr<AsnType> c(l.Clone());
  EXPECT_EQ(static_cast<AsnSeqOf<Pair>&>(*c).First()->a.Value(), 7);
  EXPECT_STREQ(c->typeName(), "AsnSeqOf");
}

TEST(AsnListPrint, TextAndXmlForms) {
  IntList l;
  std::ostringstream empty;
  l.Print(empty);
  EXPECT_EQ(empty.str(), "{ -- IntList SEQUENCE OF is EMPTY\n}\n");
  std::ostringstream emptyXml;
  l.PrintXML(emptyXml, nullptr);
  EXPECT_EQ(emptyXml.str(), "<IntList>SEQUENCE OF\nis EMPTY\n</IntList>");

  *l.Append() = 1;
  *l.Append() = 2;
  // indentG is global print state; it is reset before checking so later output is not shifted.
  indentG = 4;
  std::ostringstream os;
  l.Print(os);
  indentG = 0;
  EXPECT_EQ(os.str(), "{ -- IntList SEQUENCE OF AsnInt \n    1\n    2\n}\n");
  std::ostringstream xml;
  l.PrintXML(xml, "v");
  EXPECT_EQ(xml.str(), "<v>SEQUENCE OF\n<v>1</v>\n<v>2</v>\n</v>");

  AsnSeqOf<Pair> pairs;
  pairs.Append()->a = 3;
  std::ostringstream ps;
  pairs.Print(ps);
  // The empty OCTET STRING prints as nothing, hence the two spaces.
  EXPECT_EQ(ps.str(), "{ -- AsnSeqOf SEQUENCE OF Pair \n{ 3  }\n}\n");
}

TEST(PrintSupport, IndentAndLock) {
  std::ostringstream os;
  Indent(os, 0);
  Indent(os, 3);
  Indent(os, 130);
  // 0 + 3 + 130 spaces gives 133.
  EXPECT_EQ(os.str(), std::string(133, ' '));
  EXPECT_EQ(stdIndentG, 4);
  threadLock();
  threadLock();  // recursive
  threadUnlock();
  threadUnlock();
}

}  // namespace
