#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace chatcore {

// An optional value kept on the heap, copied deeply. Records that hold a record of their own
// kind (a quote holds the quoted message) cannot hold it in place; this keeps the optional's
// interface and the value semantics of the other fields.
template <class T> class Boxed {
public:
    Boxed() = default;
    Boxed(std::nullopt_t) {}
    Boxed(T value) : _p(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed &o) : _p(o._p ? std::make_unique<T>(*o._p) : nullptr) {}
    Boxed(Boxed &&) noexcept = default;
    Boxed &operator=(const Boxed &o) {
        if (this != &o) _p = o._p ? std::make_unique<T>(*o._p) : nullptr;
        return *this;
    }
    Boxed &operator=(Boxed &&) noexcept = default;
    Boxed &operator=(std::nullopt_t) {
        _p.reset();
        return *this;
    }
    ~Boxed() = default;

    bool has_value() const { return _p != nullptr; }
    explicit operator bool() const { return has_value(); }
    T &operator*() { return *_p; }
    const T &operator*() const { return *_p; }
    T *operator->() { return _p.get(); }
    const T *operator->() const { return _p.get(); }
    T &value() {
        if (!_p) throw std::bad_optional_access();
        return *_p;
    }
    const T &value() const {
        if (!_p) throw std::bad_optional_access();
        return *_p;
    }
    template <class... A> T &emplace(A &&...args) {
        _p = std::make_unique<T>(std::forward<A>(args)...);
        return *_p;
    }
    void reset() { _p.reset(); }

private:
    std::unique_ptr<T> _p;
};

} // namespace chatcore
