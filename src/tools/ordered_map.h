#pragma once
// A map that keeps the order in which keys first entered it, with hashed lookups.
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

template <class V>
class OrderedMap {
  public:
    using Entry = std::pair<std::string, V>;

    V* find(const std::string& key) {
        auto hit = index_.find(key);
        return hit == index_.end() ? nullptr : &entries_[hit->second].second;
    }
    const V* find(const std::string& key) const {
        auto hit = index_.find(key);
        return hit == index_.end() ? nullptr : &entries_[hit->second].second;
    }
    // The value under `key`, entered with `V{}` at the end when missing.
    V& operator[](const std::string& key) {
        auto [hit, added] = index_.try_emplace(key, entries_.size());
        if (added) {
            entries_.emplace_back(key, V{});
        }
        return entries_[hit->second].second;
    }
    void clear() {
        entries_.clear();
        index_.clear();
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

  private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};
