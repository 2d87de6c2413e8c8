#pragma once
// A loopback web server for the download figure: serves numbered pictures straight from memory,
// with keep-alive, on a thread of its own, so that the server costs the compared clients alike.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PictureServer {
  public:
    // `pictures` are views into bytes the caller keeps alive while the server runs.
    explicit PictureServer(std::vector<std::string_view> pictures);
    ~PictureServer();
    PictureServer(const PictureServer&) = delete;
    PictureServer& operator=(const PictureServer&) = delete;

    // "http://127.0.0.1:<port>/pic-<index>.png"
    std::string url(std::size_t index) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
