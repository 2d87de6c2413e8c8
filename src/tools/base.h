#pragma once
// Process-wide single instances and directory creation.
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>

namespace detail {
// Every single instance of the process lives here, keyed by its class.
std::map<std::type_index, std::shared_ptr<void>>& singleton_instances();
}  // namespace detail

// A class T deriving from SingletonMeta<T> has one instance per process: the first call of
// instance() constructs it with that call's arguments, later calls return it unchanged.
template <class T>
class SingletonMeta {
  public:
    template <class... Args>
    static T& instance(Args&&... args) {
        auto& slot = detail::singleton_instances()[std::type_index(typeid(T))];
        if (!slot) {
            slot = std::make_shared<T>(std::forward<Args>(args)...);
        }
        return *static_cast<T*>(slot.get());
    }

  protected:
    SingletonMeta() = default;
};

// Creates the directory at `path` with all missing parents unless something exists there.
// Throws std::filesystem::filesystem_error when the directory cannot be created.
const std::string& exist_or_create(const std::string& path);
