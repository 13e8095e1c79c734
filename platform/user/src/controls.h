#pragma once
// Shared parts of the built-in controls.

#include "window_system.h"

#include <string>
#include <vector>

namespace ovx::user {

// The items of a list box or of a combo box's list.
struct ItemList {
    struct Item {
        std::string text;
        LPARAM data = 0;
        bool selected = false;
    };
    std::vector<Item> items;
    int current = -1;

    bool Valid(int i) const { return i >= 0 && static_cast<size_t>(i) < items.size(); }
    // Sorted: placed after the last item that compares equal or lower, without regard to case.
    int Add(const std::string& text, LPARAM data, bool sorted);
    int Insert(int index, const std::string& text);  // -1: at the end
    bool Remove(int index);
    // The first item after `after` (wrapping) that begins with (or is) text, without regard to case.
    int Find(int after, const std::string& text, bool exact) const;
};

}  // namespace ovx::user
