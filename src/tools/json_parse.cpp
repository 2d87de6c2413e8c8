// The depth-bounded, linear-time JSON reader of tools/json.h.
#include "tools/json.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Objects up to this many members find a repeated key by a plain search; larger ones get an
// index.
constexpr std::size_t kLinearMembers = 32;

// Builds the value from the parser's events, as the library's own builder does (a repeated key
// keeps its first place and takes the last value), with a depth bound and indexed members.
class Builder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Writes into a root owned by the caller; parse_json keeps the root alive for the whole parse.
    explicit Builder(Json& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(number_integer_t value) { return put(value); }
    bool number_unsigned(number_unsigned_t value) { return put(value); }
    bool number_float(number_float_t value, const string_t&) { return put(value); }
    bool string(string_t& value) { return put(std::move(value)); }
    bool binary(binary_t& value) { return put(Json::binary(std::move(value))); }
    // The size hint is ignored; containers grow as members arrive.
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // A repeated key reuses its existing slot, so the later value overwrites it in its first
    // position. member_ stays valid because the value is placed before the object gets another
    // member.
    bool key(string_t& name) {
        Frame& frame = open_.back();
        auto& members = frame.value->get_ref<Json::object_t&>();
        if (const auto at = find(frame, members, name)) {
            member_ = &(members.begin() + static_cast<std::ptrdiff_t>(*at))->second;
            return true;
        }
        if (frame.index) {
            // The new member's position is members.size() before the emplace, which keeps the
            // index in step.
            frame.index->emplace(name, members.size());
        }
        members.emplace_back(std::move(name), nullptr);
        member_ = &members.back().second;
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        // Rethrows the library's exception so parse_json decides between raising and a discarded
        // value.
        throw error;
    }

  private:
    struct Frame {
        Json* value;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    static std::optional<std::size_t> find(Frame& frame, const Json::object_t& members,
                                           const std::string& name) {
        // The index is built lazily on the first lookup in an object that already has 32 members,
        // and from then on lookups hash; smaller objects are scanned linearly.
        if (!frame.index && members.size() >= kLinearMembers) {
            frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            std::size_t i = 0;
            for (const auto& member : members) {
                frame.index->emplace(member.first, i++);
            }
        }
        if (frame.index) {
            const auto hit = frame.index->find(name);
            return hit == frame.index->end() ? std::nullopt : std::optional(hit->second);
        }
        const auto hit = std::find_if(members.begin(), members.end(),
                                      [&](const auto& member) { return member.first == name; });
        if (hit == members.end()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(hit - members.begin());
    }

    // Places the value where the parser is; `placed` is where it went.
    template <class Value>
    bool put(Value&& value, Json** placed = nullptr) {
        // Picks the slot in one of three cases: root when nothing is open, a new last element
        // inside an array, or the slot key() chose inside an object.
        Json* slot = member_;
        if (open_.empty()) {
            slot = &root_;
        } else if (Json& container = *open_.back().value; container.is_array()) {
            auto& items = container.get_ref<Json::array_t&>();
            items.emplace_back();
            slot = &items.back();
        }
        *slot = Json(std::forward<Value>(value));
        if (placed != nullptr) {
            *placed = slot;
        }
        return true;
    }

    bool open(Json container) {
        // Counts containers already open: 256 nested levels are accepted and the 257th raises
        // parse error 101.
        if (open_.size() >= kMaxJsonDepth) {
            throw Json::parse_error::create(
                101, 0, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels",
                nullptr);
        }
        Json* placed = nullptr;
        put(std::move(container), &placed);
        open_.push_back({placed, nullptr});
        return true;
    }

    bool close() {
        // The library sends matching end events, so a frame is always open here.
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Frame> open_;
    Json* member_ = nullptr;
};

}  // namespace

// The Builder raises on errors instead of returning false. Every failure therefore arrives as a
// Json::exception here, where `allow_exceptions` chooses between rethrowing and returning a
// discarded value.
Json parse_json(std::string_view text, bool allow_exceptions) {
    Json root;
    Builder builder(root);
    try {
        Json::sax_parse(text, &builder);
    } catch (const Json::exception&) {
        if (allow_exceptions) {
            throw;
        }
        return Json(Json::value_t::discarded);
    }
    return root;
}
