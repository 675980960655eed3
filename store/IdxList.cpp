/*
 * Keeps entries in key order in a linked list whose one cursor, pCur, is shared by the walks and
 * the changes. The sorted insertions first find a neighbour by a linear walk, set the cursor on it
 * and let InsertBefore or InsertAfter link the new node there. Nodes come singly from NewNode or
 * in blocks, so removal and clearing first settle which kind a node is.
 */
#include "store/IdxList.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

int KeyCompare(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could sort before ASCII.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One text starts the other here: "1" against "10" gives -1.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// ---- TDblList ----

TDblList::~TDblList() { Clear(); }

std::int16_t TDblList::First(TIdxEntry*& out)
{
    if (!pFirst) {
        out = nullptr;
        return -1;
    }
    // Set before the position check, so that result 1 delivers the entry too.
    out = &pFirst->data;
    if (pCur == pFirst)
        return 1;
    pCur = pFirst;
    return 0;
}

std::int16_t TDblList::Last(TIdxEntry*& out)
{
    if (!pLast) {
        out = nullptr;
        return -1;
    }
    out = &pLast->data;
    if (pCur == pLast)
        return 1;
    pCur = pLast;
    return 0;
}

TIdxEntry* TDblList::Next()
{
    if (!pCur || !pCur->pNext)
        return nullptr;
    pCur = pCur->pNext;
    return &pCur->data;
}

TIdxEntry* TDblList::Prev()
{
    if (!pCur || !pCur->pPrev)
        return nullptr;
    pCur = pCur->pPrev;
    return &pCur->data;
}

TIdxEntry* TDblList::GetCurrent() const { return pCur ? &pCur->data : nullptr; }

bool TDblList::MoveBy(std::int32_t n, TIdxEntry*& out)
{
    out = nullptr;
    if (!pCur || n == 0)
        return false;
    bool all = true;
    if (n > 0) {
        for (std::int32_t i = 0; i < n; ++i) {
            if (!pCur->pNext) {
                all = false;
                break;
            }
            pCur = pCur->pNext;
        }
    } else {
        // Counting down to n avoids negating it, which would overflow for the smallest int32.
        for (std::int32_t i = 0; i > n; --i) {
            if (!pCur->pPrev) {
                all = false;
                break;
            }
            pCur = pCur->pPrev;
        }
    }
    // From the third of five nodes, n = 5 makes two steps, hands out the fifth entry and returns
    // false.
    out = &pCur->data;
    return all;
}

TIdxEntry* TDblList::GetNth(std::int32_t n)
{
    TIdxEntry* e = nullptr;
    if (First(e) < 0)
        return nullptr;
    // First already stands on entry 1, so n = 3 takes two steps.
    for (std::int32_t i = 1; i < n; ++i)
        if (!Next())
            return nullptr;
    return GetCurrent();
}

TDblList::TNode* TDblList::NewNode(TIdxEntry* entry)
{
    if (!entry)
        return new (std::nothrow) TNode{};
    auto* node = new (std::nothrow) TNode{};
    if (!node)
        return nullptr;
    // Moved only once the node exists, so a failed allocation leaves entry intact for the caller.
    // The delete below requires an entry made with new.
    node->data = std::move(*entry);
    delete entry;
    return node;
}

bool TDblList::InBlock(const TNode* node) const
{
    // std::less orders pointers into unrelated allocations, which the built-in < does not
    // guarantee.
    const std::less<const TNode*> before;
    for (const auto& [block, size] : pBlocks)
        if (!before(node, block) && before(node, block + size))
            return true;
    return false;
}

void TDblList::FreeNode(TNode* node)
{
    // With no single nodes left the block search can be skipped. Emptying the data releases a long
    // key's heap text now, while the node's memory stays until Clear.
    if (lOwnNodes == 0 || (!pBlocks.empty() && InBlock(node))) {
        node->data = TIdxEntry{};  // its place goes with the block
    } else {
        delete node;
        --lOwnNodes;
    }
}

bool TDblList::InsertBefore(TIdxEntry* entry)
{
    TNode* node = NewNode(entry);
    if (!node)
        return false;
    if (!pCur) {
        pFirst = pLast = node;
    } else {
        node->pNext = pCur;
        node->pPrev = pCur->pPrev;
        if (pCur->pPrev)
            pCur->pPrev->pNext = node;
        else
            pFirst = node;
        pCur->pPrev = node;
    }
    pCur = node;
    ++lCount;
    // FreeNode and Clear rely on this count to tell whether single nodes exist.
    ++lOwnNodes;
    return true;
}

bool TDblList::InsertAfter(TIdxEntry* entry)
{
    TNode* node = NewNode(entry);
    if (!node)
        return false;
    if (!pCur) {
        pFirst = pLast = node;
    } else {
        node->pPrev = pCur;
        node->pNext = pCur->pNext;
        if (pCur->pNext)
            pCur->pNext->pPrev = node;
        else
            pLast = node;
        pCur->pNext = node;
    }
    pCur = node;
    ++lCount;
    ++lOwnNodes;
    return true;
}

bool TDblList::Delete()
{
    if (!pCur)
        return false;
    TNode* gone = pCur;
    if (gone->pPrev)
        gone->pPrev->pNext = gone->pNext;
    else
        pFirst = gone->pNext;
    if (gone->pNext)
        gone->pNext->pPrev = gone->pPrev;
    else
        pLast = gone->pPrev;
    // Chosen before FreeNode, since gone's links cannot be read afterwards.
    pCur = gone->pNext ? gone->pNext : gone->pPrev;
    FreeNode(gone);
    --lCount;
    return true;
}

void TDblList::Clear()
{
    // Nodes of their own are looked for only where there are any.
    for (TNode* n = lOwnNodes > 0 ? pFirst : nullptr; n;) {
        TNode* next = n->pNext;
        if (pBlocks.empty() || !InBlock(n))
            delete n;
        n = next;
    }
    lOwnNodes = 0;
    for (const auto& [block, size] : pBlocks) {
        // Runs the node destructors, which free long keys; releasing the raw block alone would
        // leak them.
        std::destroy_n(block, size);
        ::operator delete(block);
    }
    pBlocks.clear();
    pCur = pFirst = pLast = nullptr;
    lCount = 0;
}

// ---- TIdxList ----

bool TIdxList::KeyInsert(TIdxEntry* entry)
{
    TIdxEntry* e = nullptr;
    First(e);
    if (!entry)
        return false;
    // First has moved the cursor already, so a failure falls back to the first node, not to the
    // caller's position.
    TNode* const fallBack = pCur;
    if (pCur) {
        while (KeyCompare(pCur->data.sKey, entry->sKey) <= 0 && Next()) {
        }
    }
    // Inserting 0405 into 0405, 0408 stops on 0408 and goes before it, behind its equal. If no
    // greater key exists, the walk ends on the last node and the entry goes after it.
    const bool before = pCur && KeyCompare(pCur->data.sKey, entry->sKey) > 0;
    if (!(before ? InsertBefore(entry) : InsertAfter(entry))) {
        pCur = fallBack;
        return false;
    }
    return true;
}

bool TIdxList::KeyInsertInFileOrder(TIdxEntry* entry)
{
    if (!entry)
        return false;
    TNode* n = pFirst;
    while (n) {
        const int c = KeyCompare(n->data.sKey, entry->sKey);
        // Given (0405, record 3) and (0405, record 9), record 7 stops at 9 and lands between them.
        // This relies on equal keys already standing in record order.
        if (c > 0 || (c == 0 && n->data.lRecNo > entry->lRecNo))
            break;
        n = n->pNext;
    }
    TNode* const back = pCur;
    // The insertions link around pCur, so it must be moved first; in an empty list it stays null
    // and InsertAfter creates the only node.
    pCur = n ? n : pLast;
    if (!(n ? InsertBefore(entry) : InsertAfter(entry))) {
        pCur = back;
        return false;
    }
    return true;
}

bool TIdxList::GoLastAdded()
{
    // Needs the full walk, because key order says nothing about record numbers.
    TNode* last = pFirst;
    for (TNode* n = pFirst; n; n = n->pNext)
        if (n->data.lRecNo > last->data.lRecNo)
            last = n;
    if (!last)
        return false;
    pCur = last;
    return true;
}

bool TIdxList::FindRecNo(std::int32_t lRecNo)
{
    for (TNode* n = pFirst; n; n = n->pNext) {
        if (n->data.lRecNo == lRecNo) {
            pCur = n;
            return true;
        }
    }
    return false;
}
