#pragma once
// The one regular-expression dialect of the service: PCRE2 in UTF mode, leftmost search, "."
// matching anything but a line feed, and \s standing for Unicode white space as is_white_space
// knows it (category Zs, or bidirectional class WS, B or S). Invalid UTF-8 in a subject never
// matches and never fails.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Pattern {
  public:
    struct Match {
        std::size_t begin = 0;  // byte offsets into the subject
        std::size_t end = 0;
        std::string text;
        std::vector<std::optional<std::string>> groups;  // groups[0] is group 1
    };

    // Throws std::invalid_argument when the pattern does not compile.
    explicit Pattern(std::string_view pattern);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The leftmost match at or after byte `start`.
    std::optional<Match> search(std::string_view subject, std::size_t start = 0) const;
    // Every non-overlapping match replaced by `replacement`, taken literally. An empty match is
    // replaced too, also right after a non-empty one ("x*" over "abxd" gives "-a-b--d-").
    std::string replace_all(std::string_view subject, std::string_view replacement) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The pattern text with every \s written out as the white-space class: outside brackets as a
// class of its own, inside brackets as the class's members (for tests and errors).
std::string expand_white_space(std::string_view pattern);
