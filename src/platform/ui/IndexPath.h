#pragma once

#include <QtGlobal>

namespace ui {

// The position of one item in a sectioned list. "No selection" is an empty
// std::optional<IndexPath>.
struct IndexPath {
    int section = 0;
    int item = 0;

    static IndexPath indexPathForItem(int item, int section) { return IndexPath{section, item}; }
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    friend bool operator<(const IndexPath& a, const IndexPath& b)
    {
        return a.section != b.section ? a.section < b.section : a.item < b.item;
    }
};

} // namespace ui
