// List<T>: a doubly linked list that owns its elements, with a count, first,
// last and current element.  Each element lives inside its list node; nodes
// come from chunks owned by the list (4 nodes, then doubling up to 32 KiB;
// small chunks from the runtime's pool), so a long list costs few allocations.  Element addresses never change.
// Copying copies every element; destroying or clearing destroys every
// element and releases the chunks.
//
// AsnList<T> is a List<T> that is also an AsnType: a SEQUENCE OF T (tag 0x30,
// definite length on encode; definite or indefinite on decode).  AsnSeqOf<T>
// is the base of generated-style list classes, which override Clone and
// typeName.
//
// REQUIRES of T: default and copy constructible, copy assignable; an AsnType
// with a non-virtual PrintXML(std::ostream&, const char*) const.
#ifndef TESSEL_PLATFORM_ASN1_ASN_LIST_H_
#define TESSEL_PLATFORM_ASN1_ASN_LIST_H_

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <new>
#include <type_traits>
#include <ostream>
#include <utility>

#include <tessel/platform/asn1/asn_pool.h>
#include <tessel/platform/asn1/asn_print.h>
#include <tessel/platform/asn1/asn_tag_len.h>
#include <tessel/platform/asn1/asn_type.h>
#include <tessel/platform/asn1/csm_exception.h>

// True when T has `bool BDecQuick(AsnBuf& b, AsnLen& bytesDecoded)`: a
// decoder of T's common shapes that takes the whole TLV and returns true, or
// returns false having consumed nothing, leaving the element to T::BDec
// (which clears it first).
template <class T, class = void>
struct AsnHasQuickDec : std::false_type {};
template <class T>
struct AsnHasQuickDec<T, std::void_t<decltype(std::declval<T&>().BDecQuick(std::declval<AsnBuf&>(),
                                                                             std::declval<AsnLen&>()))>>
    : std::true_type {};

template <class T>
class List {
 protected:
  struct Node {
    template <class... A>
    explicit Node(A&&... a) : elmt(std::forward<A>(a)...) {}
    Node* next = nullptr;
    Node* prev = nullptr;
    T elmt;
  };

 public:
  template <bool kConst>
  class Iter {
   public:
    typedef std::bidirectional_iterator_tag iterator_category;
    typedef T value_type;
    typedef std::ptrdiff_t difference_type;
    typedef typename std::conditional<kConst, const T*, T*>::type pointer;
    typedef typename std::conditional<kConst, const T&, T&>::type reference;

    Iter() {}
    Iter(Node* n, const List* l) : n_(n), l_(l) {}
    operator Iter<true>() const { return Iter<true>(n_, l_); }  // NOLINT
    reference operator*() const { return n_->elmt; }
    pointer operator->() const { return &n_->elmt; }
    Iter& operator++() {
      n_ = n_->next;
      return *this;
    }
    Iter operator++(int) {
      Iter t = *this;
      n_ = n_->next;
      return t;
    }
    Iter& operator--() {
      n_ = n_ ? n_->prev : l_->last_;
      return *this;
    }
    Iter operator--(int) {
      Iter t = *this;
      --*this;
      return t;
    }
    bool operator==(const Iter& o) const { return n_ == o.n_; }
    bool operator!=(const Iter& o) const { return n_ != o.n_; }

   private:
    Node* n_ = nullptr;
    const List* l_ = nullptr;
  };
  typedef Iter<false> iterator;
  typedef Iter<true> const_iterator;

  List() {}
  List(const List& o) { CopyFrom(o); }
  List(List&& o) noexcept { Steal(o); }
  List& operator=(const List& o) {
    if (this != &o) {
      Clear();
      CopyFrom(o);
    }
    return *this;
  }
  List& operator=(List&& o) noexcept {
    if (this != &o) {
      Clear();
      Steal(o);
    }
    return *this;
  }
  virtual ~List() { Clear(); }

  unsigned long Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  // Null when the list is empty / there is no current element.
  T* First() const { return first_ ? &first_->elmt : nullptr; }
  T* Last() const { return last_ ? &last_->elmt : nullptr; }
  T* Curr() const { return curr_ ? &curr_->elmt : nullptr; }

  // Moves the current element; returns the new current one (null past the end).
  T* GoNext() {
    if (curr_) curr_ = curr_->next;
    return Curr();
  }
  T* GoPrev() {
    if (curr_) curr_ = curr_->prev;
    return Curr();
  }
  void SetCurrToFirst() { curr_ = first_; }
  void SetCurrToLast() { curr_ = last_; }
  // Makes the index-th element (from 0) current and returns it; null when
  // out of range (the current element is then unchanged).
  T* SetCurrElmt(unsigned long index) {
    if (index >= count_) return nullptr;
    Node* n = first_;
    while (index--) n = n->next;
    curr_ = n;
    return &n->elmt;
  }

  // Adds a default element (or a copy of `v`) at the end / front / beside the
  // current element; the new element becomes current.  InsertBefore and
  // InsertAfter append when there is no current element.
  T* Append() { return Link(NewNode(), last_, nullptr); }
  T* Append(const T& v) { return Link(NewNode(v), last_, nullptr); }
  T* Prepend() { return Link(NewNode(), nullptr, first_); }
  T* Prepend(const T& v) { return Link(NewNode(v), nullptr, first_); }
  T* InsertBefore() { return curr_ ? Link(NewNode(), curr_->prev, curr_) : Append(); }
  T* InsertAfter() { return curr_ ? Link(NewNode(), curr_, curr_->next) : Append(); }

  // Destroys the current element; the next one (else the previous) becomes current.
  void RemoveCurrFromList() {
    Node* n = curr_;
    if (!n) return;
    curr_ = n->next ? n->next : n->prev;
    (n->prev ? n->prev->next : first_) = n->next;
    (n->next ? n->next->prev : last_) = n->prev;
    --count_;
    FreeNode(n);
  }
  // Destroys every element.
  void Clear() {
    Node* n = first_;
    while (n) {
      Node* next = n->next;
      n->~Node();
      n = next;
    }
    first_ = last_ = curr_ = nullptr;
    count_ = 0;
    while (chunks_) {
      Chunk* next = chunks_->next;
      asn_pool::Free(chunks_, ChunkBytes(chunks_->cap));
      chunks_ = next;
    }
    freeSlots_ = nullptr;
  }

  // Makes room for `n` more elements in one chunk, as far as the chunk size
  // limit allows, so that a list of known size costs one allocation.
  void Reserve(size_t n) {
    if (freeSlots_ || n == 0 || (chunks_ && chunks_->cap - chunks_->used >= n)) return;
    NewChunk(std::min(n, kMaxChunkSlots));
  }

  iterator begin() { return iterator(first_, this); }
  iterator end() { return iterator(nullptr, this); }
  const_iterator begin() const { return const_iterator(first_, this); }
  const_iterator end() const { return const_iterator(nullptr, this); }

 protected:
  Node* first_ = nullptr;
  Node* last_ = nullptr;

 private:
  // Node storage: chunks of slots, each chunk a header followed by its slots.
  struct Chunk {
    Chunk* next;
    size_t cap;
    size_t used;
  };
  static_assert(alignof(Node) <= alignof(std::max_align_t), "node alignment");
  static constexpr size_t kSlotsOffset = (sizeof(Chunk) + alignof(Node) - 1) / alignof(Node) * alignof(Node);
  // Chunks stay under 32 KiB: glibc consolidates its free lists and trims
  // the heap whenever a block of 64 KiB or more is freed, which makes every
  // later decode fault its pages in again.
  static constexpr size_t kMaxChunkBytes = 32 * 1024;
  static constexpr size_t kMaxChunkSlots =
      kSlotsOffset + sizeof(Node) < kMaxChunkBytes ? (kMaxChunkBytes - kSlotsOffset) / sizeof(Node) : 1;

  void* AllocSlot() {
    if (freeSlots_) {
      void* p = freeSlots_;
      freeSlots_ = *static_cast<void**>(p);
      return p;
    }
    if (!chunks_ || chunks_->used == chunks_->cap) {
      NewChunk(chunks_ ? std::min<size_t>(chunks_->cap * 2, kMaxChunkSlots) : 4);
    }
    return reinterpret_cast<char*>(chunks_) + kSlotsOffset + chunks_->used++ * sizeof(Node);
  }
  static size_t ChunkBytes(size_t cap) { return kSlotsOffset + cap * sizeof(Node); }
  void NewChunk(size_t cap) {
    void* mem = asn_pool::Alloc(ChunkBytes(cap));
    chunks_ = new (mem) Chunk{chunks_, cap, 0};
  }
  void ReleaseSlot(void* p) {
    *static_cast<void**>(p) = freeSlots_;
    freeSlots_ = p;
  }
  template <class... A>
  Node* NewNode(A&&... a) {
    void* p = AllocSlot();
    try {
      return new (p) Node(std::forward<A>(a)...);
    } catch (...) {
      ReleaseSlot(p);
      throw;
    }
  }
  void FreeNode(Node* n) {
    n->~Node();
    ReleaseSlot(n);
  }

  T* Link(Node* n, Node* prev, Node* next) {
    n->prev = prev;
    n->next = next;
    (prev ? prev->next : first_) = n;
    (next ? next->prev : last_) = n;
    ++count_;
    curr_ = n;
    return &n->elmt;
  }
  void CopyFrom(const List& o) {
    for (Node* n = o.first_; n; n = n->next) Append(n->elmt);
  }
  void Steal(List& o) {
    first_ = o.first_;
    last_ = o.last_;
    curr_ = o.curr_;
    count_ = o.count_;
    chunks_ = o.chunks_;
    freeSlots_ = o.freeSlots_;
    o.first_ = o.last_ = o.curr_ = nullptr;
    o.count_ = 0;
    o.chunks_ = nullptr;
    o.freeSlots_ = nullptr;
  }

  Node* curr_ = nullptr;
  unsigned long count_ = 0;
  Chunk* chunks_ = nullptr;
  void* freeSlots_ = nullptr;  // slots of removed nodes, linked through their first word
};

template <class T>
class AsnList : public List<T>, public AsnType {
 public:
  AsnType* Clone() const override { return new AsnList(*this); }

  // Reads tag 0x30 (else throws -54 "AsnList::BDec: ERROR tag on SEQUENCE OF
  // is wrong."), the length, then the contents.
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override {
    AsnTag tag = BDecTag(b, bytesDecoded);
    if (tag != ASN_TAG_SEQ) {
      throw new CSM_Exception(ASN_ERR_SEQOF_TAG, "asn-list", __LINE__,
                              "AsnList::BDec: ERROR tag on SEQUENCE OF is wrong.");
    }
    AsnLen len = BDecLen(b, bytesDecoded);
    BDecContent(b, tag, len, bytesDecoded);
  }

  AsnLen BEnc(AsnBuf& b) override {
    AsnLen len = BEncContent(b);
    len += BEncDefLen(b, len);
    return len + BEncTag1(b, 0x30);
  }

  // Every element's TLV, last element first into the backwards buffer.
  AsnLen BEncContent(AsnBuf& b) {
    AsnLen len = 0;
    for (typename List<T>::Node* n = this->last_; n; n = n->prev) len += n->elmt.BEnc(b);
    return len;
  }

  // Clears the list, then appends and decodes elements until `len` octets are
  // consumed, or up to the end-of-contents octets when `len` is indefinite.
  // An element whose first octet the element type does not accept throws -1
  // "Unexpected Tag".
  void BDecContent(AsnBuf& b, AsnTag /*tag*/, AsnLen len, AsnLen& bytesDecoded) {
    this->Clear();
    AsnDepthGuard depth(b);
    AsnLen listBytes = 0;
    if (len == INDEFINITE_LEN) {
      for (;;) {
        unsigned char c = b.PeekByte();
        if (c == 0) {  // also at the end of the data, where BDecEoc throws
          BDecEoc(b, listBytes);
          break;
        }
        DecodeElement(b, c, listBytes);
      }
    } else {
      this->Reserve(CountTlvs(b.ReadPos(), std::min<size_t>(len, b.Remaining())));
      while (listBytes < len) DecodeElement(b, b.PeekByte(), listBytes);
      if (listBytes != len) {
        throw new CSM_Exception(ASN_ERR_SEQOF_LENGTH, "asn-list", __LINE__,
                                "AsnList::BDecContent: ERROR - element overruns the SEQUENCE OF");
      }
    }
    bytesDecoded += listBytes;
  }

  // "{ -- <typeName> SEQUENCE OF <element typeName> \n", each element on a
  // line indented by indentG, "}\n"; an empty list: "... SEQUENCE OF is EMPTY\n}\n".
  void Print(std::ostream& os) const override {
    AsnPrintLock lock;
    os << "{ -- " << typeName() << " SEQUENCE " << "OF ";
    if (this->first_) {
      os << this->first_->elmt.typeName() << " \n";
      for (typename List<T>::Node* n = this->first_; n; n = n->next) {
        Indent(os, indentG);
        n->elmt.Print(os);
        if (!AsnElemTraits<T>::kPrintEndsLine) os << "\n";
      }
    } else {
      os << "is EMPTY\n";
    }
    os << "}\n";
  }

  // "<title>SEQUENCE OF\n", each element's PrintXML(os, title), "</title>";
  // the title defaults to typeName().
  void PrintXML(std::ostream& os, const char* title = nullptr) const {
    const char* name = title ? title : typeName();
    os << "<" << name << ">" << "SEQUENCE OF\n";
    if (this->first_) {
      for (typename List<T>::Node* n = this->first_; n; n = n->next) n->elmt.PrintXML(os, title);
    } else {
      os << "is EMPTY\n";
    }
    os << "</" << name << ">";
  }

  const char* typeName() const override { return "AsnList"; }

 private:
  // How many whole TLVs the `len` octets at `p` begin with, judged by their
  // identifier and length octets only: a hint for Reserve, never an error.
  static size_t CountTlvs(const unsigned char* p, size_t len) {
    size_t n = 0;
    size_t i = 0;
    while (len - i >= 2 && (p[i] & 0x1F) != 0x1F) {
      const unsigned char c = p[i + 1];
      i += 2;
      size_t l = c;
      if (c >= 0x80) {
        const size_t k = c & 0x7F;
        if (k == 0 || k > 4 || k > len - i) break;
        l = 0;
        for (size_t j = 0; j < k; ++j) l = (l << 8) | p[i++];
      }
      if (l > len - i) break;
      i += l;
      ++n;
    }
    return n;
  }

  void DecodeElement(AsnBuf& b, unsigned char firstOctet, AsnLen& listBytes) {
    if (!AsnElemTraits<T>::AcceptsTag(firstOctet)) {
      throw new CSM_Exception(ASN_ERR_UNEXPECTED_TAG, "asn-list", __LINE__, "Unexpected Tag");
    }
    T* elmt = this->Append();
    if constexpr (AsnHasQuickDec<T>::value) {
      if (elmt->BDecQuick(b, listBytes)) return;
    }
    elmt->T::BDec(b, listBytes);  // the element is a T, no virtual call needed
  }
};

template <class T>
class AsnSeqOf : public AsnList<T> {
 public:
  AsnType* Clone() const override { return new AsnSeqOf(*this); }
  const char* typeName() const override { return "AsnSeqOf"; }
};

#endif  // TESSEL_PLATFORM_ASN1_ASN_LIST_H_
