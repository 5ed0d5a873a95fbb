#pragma once

#include "chatcore_kit/src/models/message.h"

#include <cstddef>
#include <deque>
#include <stdexcept>

namespace sarn {

// The messages a conversation list shows, newest first, as views of messages the screen holds.
// Filling it copies no message; the screen refills it after every change of what it holds, before
// the event loop runs again, so no entry outlives its message.
class ShownMessages {
public:
    using Items = std::deque<const chatcore::Message *>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = chatcore::Message;
        using difference_type = std::ptrdiff_t;
        using pointer = const chatcore::Message *;
        using reference = const chatcore::Message &;

        const_iterator() = default;
        explicit const_iterator(Items::const_iterator at) : _at(at) {}
        reference operator*() const { return **_at; }
        pointer operator->() const { return *_at; }
        const_iterator &operator++() {
            ++_at;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(_at++); }
        const_iterator &operator--() {
            --_at;
            return *this;
        }
        const_iterator &operator+=(difference_type n) {
            _at += n;
            return *this;
        }
        const_iterator operator+(difference_type n) const { return const_iterator(_at + n); }
        const_iterator operator-(difference_type n) const { return const_iterator(_at - n); }
        difference_type operator-(const const_iterator &other) const { return _at - other._at; }
        reference operator[](difference_type n) const { return *_at[n]; }
        bool operator==(const const_iterator &other) const { return _at == other._at; }
        bool operator!=(const const_iterator &other) const { return _at != other._at; }

    private:
        Items::const_iterator _at;
    };

    std::size_t size() const { return _items.size(); }
    bool empty() const { return _items.empty(); }
    const chatcore::Message &operator[](std::size_t i) const { return *_items[i]; }
    const chatcore::Message &at(std::size_t i) const { return *_items.at(i); }
    const_iterator begin() const { return const_iterator(_items.begin()); }
    const_iterator end() const { return const_iterator(_items.end()); }

    void clear() { _items.clear(); }
    void push_back(const chatcore::Message &message) { _items.push_back(&message); }
    // A message newer than every one shown.
    void push_front(const chatcore::Message &message) { _items.push_front(&message); }
    // Every message of `messages`, in its order.
    template <typename Range> void assign(const Range &messages) {
        _items.clear();
        for (const auto &m : messages)
            _items.push_back(&m);
    }

private:
    Items _items;
};

} // namespace sarn
