// The elements of one data set: one entry per tag, in ascending tag order,
// with the lookups, insertions and removals of an ordered map. The entries
// lie side by side in one block: a list of many small items (a layout's
// slots, an image's notes) would otherwise spend a heap node per element.
#pragma once

#include "dicom/DicomTypes.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

template <class Value>
class DicomElementMap {
public:
    using value_type = std::pair<DicomTag, Value>;
    // Entries are read in place, never changed through an iterator, so that
    // the order cannot be broken from outside.
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear()
    {
        entries_.clear();
        outOfOrder_ = false;
    }

    const_iterator find(DicomTag tag) const
    {
        const auto at = LowerBound(tag);
        return at != entries_.end() && at->first == tag ? at : entries_.end();
    }
    std::size_t count(DicomTag tag) const { return find(tag) != end() ? 1 : 0; }

    // A tag already present keeps its value. Tags arriving in ascending
    // order, as a data set is built or copied, are appended.
    std::pair<const_iterator, bool> emplace(DicomTag tag, Value value)
    {
        if (entries_.empty() || entries_.back().first < tag) {
            entries_.emplace_back(tag, std::move(value));
            return {std::prev(entries_.end()), true};
        }
        auto at = LowerBound(tag);
        if (at != entries_.end() && at->first == tag)
            return {at, false};
        return {entries_.emplace(at, tag, std::move(value)), true};
    }

    std::size_t erase(DicomTag tag)
    {
        const auto at = find(tag);
        if (at == entries_.end())
            return 0;
        entries_.erase(at);
        return 1;
    }

    // For a reader: entries appended as a stream gives them, then put in
    // order once (the first entry of a repeated tag kept), so that a stream
    // out of order costs a sort rather than a shift per element. Nothing
    // may be looked up in between.
    void AppendAsRead(DicomTag tag, Value value)
    {
        if (!entries_.empty() && !(entries_.back().first < tag))
            outOfOrder_ = true;
        entries_.emplace_back(tag, std::move(value));
    }
    void FinishReading()
    {
        if (outOfOrder_) {
            std::stable_sort(entries_.begin(), entries_.end(), Before);
            entries_.erase(std::unique(entries_.begin(), entries_.end(), SameTag), entries_.end());
            outOfOrder_ = false;
        }
        entries_.shrink_to_fit();
    }

private:
    static bool Before(const value_type& a, const value_type& b) { return a.first < b.first; }
    static bool SameTag(const value_type& a, const value_type& b) { return a.first == b.first; }
    const_iterator LowerBound(DicomTag tag) const
    {
        return std::lower_bound(entries_.begin(), entries_.end(), tag,
                                [](const value_type& entry, DicomTag key) { return entry.first < key; });
    }

    std::vector<value_type> entries_;
    bool outOfOrder_ = false;  // an entry was appended out of tag order since the last FinishReading
};
