#pragma once
// Sorted key lists: the in-memory indexes over the data file.
//
// TDblList is a doubly linked list of key entries with a current node pCur;
// TIdxList adds insertion in key order and the search for a record number.
// The lists know nothing about appointments: an entry is a key text and a
// record number. Keys compare byte by byte as unsigned values, the shorter
// text first when one is the start of the other; no case folding, no locale.
//
// Ownership: an entry handed to an insertion that succeeds belongs to the
// list from then on (its contents move into the node, the entry itself is
// freed at once); after a failed insertion it still belongs to the caller.
// Entries handed out stay the list's and live as long as their node.
//
// Invariants: the list is empty exactly when pFirst, pLast and pCur are null
// and lCount is 0; in a non-empty list pCur is one of its nodes. An operation
// that does not say otherwise leaves pCur where it was. Lack of memory for a
// node is reported as false. Only a TKey longer than TKey::kInPlace bytes
// takes memory of its own, and its making or copying throws std::bad_alloc
// when there is none; every key the store makes fits in place, so its lists
// never throw.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A key text in 12 bytes: up to 11 bytes (every key the store makes: a date
// key, a month and day, an entry number) lie in place, a longer one on the
// heap. It reads as a std::string_view and converts to std::string.
class TKey {
public:
    static constexpr std::size_t kInPlace = 11;

    TKey() noexcept { bytes_[kInPlace] = 0; }
    TKey(std::string_view s) { Set(s); }
    TKey(const std::string& s) { Set(s); }
    TKey(const char* s) { Set(std::string_view(s)); }
    TKey(const TKey& other) { Set(other.View()); }
    TKey(TKey&& other) noexcept
    {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[kInPlace] = 0;
    }
    TKey& operator=(const TKey& other)
    {
        if (this != &other)
            *this = TKey(other);
        return *this;
    }
    TKey& operator=(TKey&& other) noexcept
    {
        if (this != &other) {
            Free();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.bytes_[kInPlace] = 0;
        }
        return *this;
    }
    ~TKey() { Free(); }

    std::size_t size() const { return View().size(); }
    std::string_view View() const
    {
        if (!OnHeap())
            return {reinterpret_cast<const char*>(bytes_), bytes_[kInPlace]};
        const char* p = Heap();
        std::uint32_t n = 0;
        std::memcpy(&n, p, sizeof n);
        return {p + sizeof n, n};
    }
    operator std::string_view() const { return View(); }
    operator std::string() const { return std::string(View()); }
    friend bool operator==(const TKey& a, std::string_view b) { return a.View() == b; }

private:
    static constexpr unsigned char kHeap = 0xFF;
    bool OnHeap() const { return bytes_[kInPlace] == kHeap; }
    const char* Heap() const
    {
        const char* p = nullptr;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    void Set(std::string_view s)
    {
        if (s.size() <= kInPlace) {
            if (!s.empty())
                std::memcpy(bytes_, s.data(), s.size());
            bytes_[kInPlace] = static_cast<unsigned char>(s.size());
            return;
        }
        // The length before the text.
        const auto n = static_cast<std::uint32_t>(s.size());
        char* p = new char[sizeof n + s.size()];
        std::memcpy(p, &n, sizeof n);
        std::memcpy(p + sizeof n, s.data(), s.size());
        std::memcpy(bytes_, &p, sizeof p);
        bytes_[kInPlace] = kHeap;
    }
    void Free()
    {
        if (OnHeap())
            delete[] Heap();
        bytes_[kInPlace] = 0;
    }

    unsigned char bytes_[kInPlace + 1];
};

struct TIdxEntry {
    TKey sKey;
    std::int32_t lRecNo = 0;
};

// <0, 0, >0 as a sorts before, with or after b.
int KeyCompare(std::string_view a, std::string_view b);

class TDblList {
public:
    // A node holds its entry itself: one allocation per node, or one block
    // for all nodes of a build.
    struct TNode {
        TIdxEntry data;
        TNode* pPrev = nullptr;
        TNode* pNext = nullptr;
    };

    TDblList() = default;
    virtual ~TDblList();  // Clear
    TDblList(const TDblList&) = delete;
    TDblList& operator=(const TDblList&) = delete;

    // pCur := first node, out := its entry. Result -1 for an empty list (out
    // null), 1 when pCur already was the first node, else 0.
    std::int16_t First(TIdxEntry*& out);
    // The same with the last node.
    std::int16_t Last(TIdxEntry*& out);
    // Steps pCur to its successor and returns that entry; null (pCur stays)
    // on the last node or in an empty list.
    virtual TIdxEntry* Next();
    // The same towards the predecessor.
    virtual TIdxEntry* Prev();
    // Entry of pCur; null for an empty list.
    virtual TIdxEntry* GetCurrent() const;
    // Moves pCur up to |n| nodes towards the end (n > 0) or the start (n < 0),
    // stopping early at the last or first node; out := the entry where it
    // stopped. True exactly when all |n| steps were made. Empty list or n = 0:
    // out null, false, nothing moves.
    bool MoveBy(std::int32_t n, TIdxEntry*& out);
    // Goes to the n-th node (from 1; n <= 1 means the first) and returns its
    // entry; null when the list is empty or shorter than n (pCur then on the
    // last node).
    TIdxEntry* GetNth(std::int32_t n);
    // A new node for entry directly before (after) pCur, or the only node of
    // an empty list; it becomes pCur. False when no memory is left (list
    // unchanged).
    bool InsertBefore(TIdxEntry* entry);
    bool InsertAfter(TIdxEntry* entry);
    // Removes pCur with its entry. The new pCur is the successor, or the
    // predecessor when the last node went, or none when it was the only
    // node. False for an empty list.
    bool Delete();
    // Frees every node and entry.
    void Clear();
    std::int32_t Count() const { return lCount; }

protected:
    TNode* pCur = nullptr;
    std::int32_t lCount = 0;
    TNode* pFirst = nullptr;
    TNode* pLast = nullptr;

    friend class TIdxListLoader;

private:
    // A new node taking over entry's contents (and freeing entry); null, with
    // entry untouched, when no memory is left.
    static TNode* NewNode(TIdxEntry* entry);
    // Frees a node on its own; one of a block goes with its block in Clear.
    void FreeNode(TNode* node);
    bool InBlock(const TNode* node) const;

    // Blocks of nodes made by a build, freed by Clear; lOwnNodes nodes of the
    // list were allocated one by one.
    std::vector<std::pair<TNode*, std::size_t>> pBlocks;
    std::int32_t lOwnNodes = 0;
};

class TIdxList final : public TDblList {
public:
    // Inserts entry behind every entry whose key is less than or equal to its
    // own (so equal keys keep their order of insertion), by a linear walk
    // from the first node; the new node becomes pCur. False when entry is
    // null or no memory is left: the list is unchanged and pCur is on the
    // first node (the walk starts with First).
    bool KeyInsert(TIdxEntry* entry);
    // Inserts entry where a build that adds its entries in file order puts
    // it: behind every entry whose key is less, and among equal keys in front
    // of the first one with a greater record number. The new node becomes
    // pCur; false (list and pCur unchanged) when entry is null or no memory
    // is left.
    bool KeyInsertInFileOrder(TIdxEntry* entry);
    // pCur := the entry with the greatest record number, where a build that
    // adds its entries in file order leaves it. False for an empty list.
    bool GoLastAdded();
    // pCur := the first node with this record number, true. Not found: pCur
    // stays where it was, false.
    bool FindRecNo(std::int32_t lRecNo);
};
