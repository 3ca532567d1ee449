/*
 * Keeps folders as numbered nodes, found through a hash table keyed by parent number and leaf. A
 * miss in child() appends the node and its name bytes; path() climbs the parents back to the root.
 * The table holds only node numbers, so probes compare against the nodes themselves.
 */
#include "engine/run/folder_tree.h"

#include <algorithm>

namespace quarrix::archive::detail {
namespace {

constexpr std::uint32_t kEmpty = UINT32_MAX;

std::uint64_t hashOf(std::uint32_t parent, std::string_view leaf) {
    // FNV-1a over the parent's number and the leaf's bytes.
    std::uint64_t h = 1469598103934665603ull ^ parent;
    h *= 1099511628211ull;
    for (const char c : leaf) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

void FolderTree::clear() {
    // The root is its own parent and never enters the slots.
    nodes_.assign(1, Node{kRoot, 0, 0});
    leaves_.clear();
    slots_.assign(64, kEmpty);
}

std::size_t FolderTree::slotOf(std::uint32_t parent, std::string_view leaf) const {
    // The slot count starts at 64 and only doubles, so the mask acts as a modulo.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hashOf(parent, leaf) & mask;; i = (i + 1) & mask) {
        const std::uint32_t n = slots_[i];
        if (n == kEmpty || (nodes_[n].parent == parent && this->leaf(n) == leaf))
            return i;
    }
}

void FolderTree::grow() {
    std::vector<std::uint32_t> old(slots_.size() * 2, kEmpty);
    old.swap(slots_);
    // Slots depend on the table's size, so each node is placed anew.
    for (std::uint32_t n = 1; n < nodes_.size(); ++n)
        slots_[slotOf(nodes_[n].parent, leaf(n))] = n;
}

std::uint32_t FolderTree::child(std::uint32_t parent, std::string_view leaf) {
    std::size_t slot = slotOf(parent, leaf);
    if (slots_[slot] != kEmpty)
        return slots_[slot];
    const auto node = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(Node{parent, static_cast<std::uint32_t>(leaves_.size()), static_cast<std::uint32_t>(leaf.size())});
    leaves_.append(leaf);
    slots_[slot] = node;
    // Node 33, counting the root, gives 66 > 64 and doubles the table; growing comes last because
    // it makes slot stale.
    if (nodes_.size() * 2 > slots_.size()) // at most half full: short probes
        grow();
    return node;
}

std::string FolderTree::path(std::uint32_t node) const {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t n = node; n != kRoot; n = nodes_[n].parent)
        chain.push_back(n);
    std::string out;
    // The chain was gathered upwards: c, b, a gives "a/b/c".
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!out.empty())
            out += '/';
        out += leaf(*it);
    }
    return out;
}

} // namespace quarrix::archive::detail
