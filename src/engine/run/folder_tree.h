// The folders a run makes, as a tree of (parent, leaf) nodes: its size
// follows the bytes of the names, however deep they nest, where whole paths
// of every ancestor of every entry would grow with the square of the depth.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarrix::archive::detail {

class FolderTree {
public:
    // Node 0 is the destination itself.
    static constexpr std::uint32_t kRoot = 0;

    FolderTree() { clear(); }

    // The node of leaf inside parent, added when it is new. Nodes are
    // numbered in the order they are added: a parent before its children.
    std::uint32_t child(std::uint32_t parent, std::string_view leaf);

    std::size_t size() const { return nodes_.size(); }
    std::uint32_t parent(std::uint32_t node) const { return nodes_[node].parent; }
    std::string_view leaf(std::uint32_t node) const {
        return {leaves_.data() + nodes_[node].offset, nodes_[node].length};
    }
    // "a/b/c" below the destination; "" for the root.
    std::string path(std::uint32_t node) const;

    void clear();

private:
    struct Node {
        std::uint32_t parent;
        std::uint32_t offset; // of the leaf in leaves_
        std::uint32_t length;
    };
    std::size_t slotOf(std::uint32_t parent, std::string_view leaf) const;
    void grow();

    std::vector<Node> nodes_;
    std::string leaves_;
    std::vector<std::uint32_t> slots_; // open addressing: node numbers, kEmpty where free
};

} // namespace quarrix::archive::detail
