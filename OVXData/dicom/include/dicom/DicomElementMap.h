// The elements of one data set: one entry per tag, in ascending tag order,
// with the lookups, insertions and removals of an ordered map.
//
// The entries lie side by side in sorted blocks of at most BlockSize
// entries, the blocks one after another in tag order. A tree would spend a
// heap node per element, more than most values take (a layout's slots, an
// image's notes: long lists of small item sets); most sets fit in one
// block, which the map holds in place. One vector for the whole set would
// serve reading as well, but a tag that sorts before the end would move
// every later entry, and a set built or emptied out of tag order would cost
// time quadratic in its size. In blocks, inserting or erasing a tag costs a
// binary search over the blocks' last tags and one within a block, and
// moves at most one block's entries. The list of blocks changes when a
// full block is halved, a block is joined to a neighbour or emptied, or one
// is appended: a block is halved only after some BlockSize / 2 insertions
// into it since it came to be, one is appended only once the last is full,
// and no more blocks go than come. Each such change shifts the list's
// records (at most 4 n / BlockSize of them), so that a change costs a
// share of at most some 8 n / BlockSize^2 records, amortised.
//
// Invariants:
//  - no block is empty, and none holds more than BlockSize entries; the
//    list, once started, holds two blocks or more;
//  - every tag of a block is above every tag of the blocks before it, and
//    no tag is held twice (the reader's appending, from AppendAsRead to
//    FinishReading, is the one time the order may be broken);
//  - a block's `last` is the tag of its last entry;
//  - two neighbouring blocks together hold more than BlockSize / 2 entries,
//    so that the blocks stay few however the set shrinks.
//
// Lookups and walks change nothing, so a set can be read from several
// threads at once. An iterator stays valid until the set is next changed
// or moved: emplace, erase and clear may move any entry, as inserting into
// or erasing from one vector may. erase(iterator) gives the entry after the
// erased one, so that a walk can erase as it goes.
#pragma once

#include "dicom/DicomTypes.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <utility>
#include <variant>
#include <vector>

// 64 entries a block balance the entries moved within a block against the
// records of the list of blocks moved for a set of tens of thousands of
// elements; tests choose smaller blocks to have many.
template <class Value, std::size_t BlockSize = 64>
class DicomElementMap {
    static_assert(BlockSize >= 4 && BlockSize % 2 == 0, "a full block splits into two halves");

public:
    using value_type = std::pair<DicomTag, Value>;

private:
    struct Block {
        DicomTag last = 0;  // kept beside the entries, so that a search reads only the list of blocks
        std::vector<value_type> entries;
    };

public:
    // Entries are read in place, never changed through an iterator, so that
    // the order cannot be broken from outside.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = DicomElementMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;

        reference operator*() const { return *entry_; }
        pointer operator->() const { return entry_; }
        const_iterator& operator++()
        {
            if (++entry_ == blockEnd_)
                *this = block_ == lastBlock_ ? const_iterator()
                                             : const_iterator(block_ + 1, lastBlock_, block_[1].entries.data());
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.entry_ == b.entry_; }

    private:
        friend class DicomElementMap;
        const_iterator(const Block* block, const Block* lastBlock, const value_type* entry)
            : block_(block), lastBlock_(lastBlock), entry_(entry),
              blockEnd_(block->entries.data() + block->entries.size())
        {
        }

        const Block* block_ = nullptr;
        const Block* lastBlock_ = nullptr;
        const value_type* entry_ = nullptr;  // none at the end
        const value_type* blockEnd_ = nullptr;
    };
    using iterator = const_iterator;

    const_iterator begin() const
    {
        const std::span<const Block> blocks = Blocks();
        return blocks.empty() ? end() : At(blocks, {0, 0});
    }
    const_iterator end() const { return {}; }
    std::size_t size() const
    {
        std::size_t count = 0;
        for (const Block& block : Blocks())
            count += block.entries.size();
        return count;
    }
    bool empty() const { return Blocks().empty(); }
    void clear() { blocks_ = Block(); }

    const_iterator find(DicomTag tag) const
    {
        const const_iterator at = LowerBoundIn(Blocks(), tag);
        return at != end() && at->first == tag ? at : end();
    }
    std::size_t count(DicomTag tag) const { return find(tag) != end() ? 1 : 0; }
    // The first entry whose tag is not below `tag`, or the end.
    const_iterator lower_bound(DicomTag tag) const { return LowerBoundIn(Blocks(), tag); }

    // A tag already present keeps its value. Tags arriving in ascending
    // order, as a data set is built or copied, are appended.
    std::pair<const_iterator, bool> emplace(DicomTag tag, Value value)
    {
        const std::span<const Block> blocks = Blocks();
        if (blocks.empty() || blocks.back().last < tag)
            return {Append(tag, std::move(value)), true};
        const const_iterator at = LowerBoundIn(blocks, tag);
        if (at->first == tag)
            return {at, false};
        auto [block, offset] = PositionOf(blocks, at);
        if (blocks[block].entries.size() == BlockSize) {
            Split(block);
            if (offset > kHalf) {
                ++block;
                offset -= kHalf;
            }
        }
        Block& into = Blocks()[block];
        into.entries.emplace(into.entries.begin() + static_cast<std::ptrdiff_t>(offset), tag, std::move(value));
        into.last = into.entries.back().first;
        return {At(Blocks(), {block, offset}), true};
    }

    // The entry after the erased one, or the end.
    const_iterator erase(const_iterator at)
    {
        const DicomTag tag = at->first;
        Remove(PositionOf(Blocks(), at));
        return LowerBoundIn(Blocks(), tag);
    }
    std::size_t erase(DicomTag tag)
    {
        const const_iterator at = find(tag);
        if (at == end())
            return 0;
        Remove(PositionOf(Blocks(), at));
        return 1;
    }

    // For a reader: entries appended as a stream gives them, then put in
    // order once (the first entry of a repeated tag kept), so that a stream
    // out of order costs a sort rather than a shift per element. Nothing
    // may be looked up in between.
    void AppendAsRead(DicomTag tag, Value value) { Append(tag, std::move(value)); }
    void FinishReading()
    {
        if (!InTagOrder()) {
            std::vector<value_type> all;
            all.reserve(size());
            for (Block& block : Blocks())
                std::move(block.entries.begin(), block.entries.end(), std::back_inserter(all));
            clear();
            std::stable_sort(all.begin(), all.end(), Before);
            all.erase(std::unique(all.begin(), all.end(), SameTag), all.end());
            for (value_type& entry : all)
                Append(entry.first, std::move(entry.second));
        }
        // Appending fills every block exactly, save the last.
        if (!empty())
            Blocks().back().entries.shrink_to_fit();
        if (auto* many = std::get_if<BlockList>(&blocks_))
            many->shrink_to_fit();
    }

private:
    using BlockList = std::vector<Block>;
    static constexpr std::size_t kHalf = BlockSize / 2;

    static bool Before(const value_type& a, const value_type& b) { return a.first < b.first; }
    static bool SameTag(const value_type& a, const value_type& b) { return a.first == b.first; }

    // Every tag above the one before it, as appending in order leaves them.
    bool InTagOrder() const
    {
        const value_type* previous = nullptr;
        for (const value_type& entry : *this) {
            if (previous && !(previous->first < entry.first))
                return false;
            previous = &entry;
        }
        return true;
    }

    // The blocks in order: the one held in place (none while it is empty),
    // or the list.
    std::span<Block> Blocks()
    {
        if (auto* many = std::get_if<BlockList>(&blocks_))
            return *many;
        Block* one = std::get_if<Block>(&blocks_);
        return {one, one->entries.empty() ? 0u : 1u};
    }
    std::span<const Block> Blocks() const { return const_cast<DicomElementMap*>(this)->Blocks(); }

    // A block placed at `index`, 0 up to the number of blocks: the first in
    // place, a second starts the list.
    Block& InsertBlock(std::size_t index, Block block)
    {
        if (auto* many = std::get_if<BlockList>(&blocks_))
            return *many->insert(many->begin() + static_cast<std::ptrdiff_t>(index), std::move(block));
        Block& one = std::get<Block>(blocks_);
        if (one.entries.empty())
            return one = std::move(block);
        BlockList list;
        list.reserve(2);
        list.push_back(std::move(one));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(block));
        blocks_ = std::move(list);
        return std::get<BlockList>(blocks_)[index];
    }
    // A list left with one block gives it back to be held in place.
    void EraseBlock(std::size_t index)
    {
        auto* many = std::get_if<BlockList>(&blocks_);
        if (!many) {
            clear();
            return;
        }
        many->erase(many->begin() + static_cast<std::ptrdiff_t>(index));
        if (many->size() == 1) {
            Block one = std::move(many->front());
            blocks_ = std::move(one);
        }
    }

    // An entry by its block and its place in the block.
    struct Position {
        std::size_t block;
        std::size_t offset;
    };
    static Position PositionOf(std::span<const Block> blocks, const_iterator at)
    {
        return {static_cast<std::size_t>(at.block_ - blocks.data()),
                static_cast<std::size_t>(at.entry_ - at.block_->entries.data())};
    }
    static const_iterator At(std::span<const Block> blocks, Position at)
    {
        return const_iterator(&blocks[at.block], &blocks.back(), blocks[at.block].entries.data() + at.offset);
    }

    // The first entry whose tag is not below `tag`, or the end: in the first
    // block whose last tag is not below it (most sets have one block).
    static const_iterator LowerBoundIn(std::span<const Block> blocks, DicomTag tag)
    {
        const Block* block = blocks.data();
        if (blocks.size() > 1) {
            block += std::partition_point(blocks.begin(), blocks.end(), [tag](const Block& b) { return b.last < tag; }) -
                     blocks.begin();
        }
        if (block == blocks.data() + blocks.size())
            return {};
        const value_type* const entries = block->entries.data();
        const value_type* const entriesEnd = entries + block->entries.size();
        const value_type* const entry =
            std::partition_point(entries, entriesEnd, [tag](const value_type& e) { return e.first < tag; });
        return entry != entriesEnd ? const_iterator(block, &blocks.back(), entry) : const_iterator();
    }

    // After the last entry; a full last block starts a new one, so that a
    // set built in tag order has full blocks.
    const_iterator Append(DicomTag tag, Value value)
    {
        const std::span<Block> blocks = Blocks();
        Block* last = blocks.empty() ? nullptr : &blocks.back();
        if (!last || last->entries.size() == BlockSize)
            last = &InsertBlock(blocks.size(), Block());
        last->entries.emplace_back(tag, std::move(value));
        last->last = tag;
        return const_iterator(last, last, &last->entries.back());
    }

    void Remove(Position at)
    {
        const std::size_t block = at.block;
        Block& from = Blocks()[block];
        from.entries.erase(from.entries.begin() + static_cast<std::ptrdiff_t>(at.offset));
        if (from.entries.empty()) {
            // Its neighbours held half a block each beside its one entry.
            EraseBlock(block);
            return;
        }
        from.last = from.entries.back().first;
        if (!JoinIfSmall(block) && block > 0)
            JoinIfSmall(block - 1);
    }

    // The upper half of a full block becomes the block after it.
    void Split(std::size_t block)
    {
        Block& full = Blocks()[block];
        const auto half = full.entries.begin() + static_cast<std::ptrdiff_t>(kHalf);
        Block upper{full.last, {std::make_move_iterator(half), std::make_move_iterator(full.entries.end())}};
        full.entries.erase(half, full.entries.end());
        full.last = full.entries.back().first;
        InsertBlock(block + 1, std::move(upper));
    }

    // The block after `first` moves to its end, when the two fit in half a
    // block together.
    bool JoinIfSmall(std::size_t first)
    {
        const std::span<Block> blocks = Blocks();
        if (first + 1 >= blocks.size() || blocks[first].entries.size() + blocks[first + 1].entries.size() > kHalf)
            return false;
        Block& into = blocks[first];
        Block& next = blocks[first + 1];
        into.entries.insert(into.entries.end(), std::make_move_iterator(next.entries.begin()),
                            std::make_move_iterator(next.entries.end()));
        into.last = next.last;
        EraseBlock(first + 1);
        return true;
    }

    // Most sets have one block, held here; a list of blocks costs a heap
    // block more, which a long list of small item sets would feel.
    std::variant<Block, BlockList> blocks_;
};
