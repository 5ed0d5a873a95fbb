#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

namespace sarn {

// The one owner of the app's services. A service's `I()` asks it for the one instance, made on
// first use. A per-user service names at that point what it forgets at sign-out; `signOut()`
// runs every such reset, so a service that holds one user's data cannot be left out of the
// sign-out by a list kept elsewhere. Between tests `dropAll()` drops every instance at once.
// Everything runs on the app's event loop.
class Services {
public:
    static Services &I();

    // The one instance of T, made by `T()` on first use.
    template <class T> T &get() { return get<T>(nullptr); }

    // The same for a per-user service: `forgetUser` runs on the instance at every sign-out and
    // whenever another user signs in.
    template <class T> T &get(void (*forgetUser)(T &)) {
        if (T *found = find<T>()) return *found;
        // `new` rather than make_shared: a service may keep its constructor for Services alone.
        std::shared_ptr<T> made(new T());
        T &ref = *made;
        Entry entry{std::type_index(typeid(T)), made, nullptr, retainsOnDrop<T>()};
        if (forgetUser) entry.forgetUser = [&ref, forgetUser] { forgetUser(ref); };
        if constexpr (requires { ref.retire(); }) entry.retire = [&ref] { ref.retire(); };
        _entries.push_back(std::move(entry));
        return ref;
    }

    // Makes every per-user service forget its user, in the order they were made.
    void signOut();

    // Drops the instance of T: the next `get` makes a fresh one (tests use it for a restart).
    template <class T> void drop() { dropType(std::type_index(typeid(T))); }

    // Drops every instance, the newest first. A service that coroutines of a finished test may
    // still hold (it declares `static constexpr bool kRetainOnDrop = true`) is kept alive to the
    // end of the process, made inert by its `retire()` where it has one; the others are
    // destroyed.
    void dropAll();

private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> instance;
        std::function<void()> forgetUser;
        bool retain = false;
        // Makes a retained instance inert (stops its timers).
        std::function<void()> retire;
    };

    template <class T> static constexpr bool retainsOnDrop() {
        if constexpr (requires { T::kRetainOnDrop; })
            return T::kRetainOnDrop;
        else
            return false;
    }
    void release(Entry &entry);

    template <class T> T *find() const {
        for (const auto &e : _entries)
            if (e.type == std::type_index(typeid(T))) return static_cast<T *>(e.instance.get());
        return nullptr;
    }
    void dropType(std::type_index type);

    std::vector<Entry> _entries;
};

} // namespace sarn
