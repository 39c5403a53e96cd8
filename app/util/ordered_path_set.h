#pragma once

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantorra {

// Paths in the order they were added, with constant-time lookup, insert and erase: one
// container, so membership and order can never disagree.
class OrderedPathSet {
public:
    // False when the path was already there.
    bool insert(const std::string& path) {
        if (_index.count(path)) return false;
        _order.push_back(path);
        _index.emplace(path, std::prev(_order.end()));
        return true;
    }
    // False when the path was not there.
    bool erase(const std::string& path) {
        const auto it = _index.find(path);
        if (it == _index.end()) return false;
        _order.erase(it->second);
        _index.erase(it);
        return true;
    }
    bool contains(const std::string& path) const { return _index.count(path) > 0; }
    std::size_t size() const { return _index.size(); }
    bool empty() const { return _index.empty(); }
    void clear() {
        _order.clear();
        _index.clear();
    }
    std::vector<std::string> toVector() const { return {_order.begin(), _order.end()}; }

private:
    std::list<std::string> _order;
    std::unordered_map<std::string, std::list<std::string>::iterator> _index;
};

}  // namespace vantorra
