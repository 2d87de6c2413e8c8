#pragma once
// Where a web picture's body goes as it arrives: kept whole in memory, or hashed (and written to a
// staged file) block by block on the file threads. Either way its bytes are taken only within the
// picture budget, the exchange pausing until there is room; the body of a reply whose status is
// not 200 is taken in without being kept.
#include <memory>
#include <optional>
#include <string>

#include "tools/async.h"
#include "tools/file.h"
#include "tools/net.h"
#include "tools/picture_budget.h"

// Room asked for in the picture budget for an exchange that pauses while it waits.
class RoomRequest {
  public:
    RoomRequest();
    // The hold once there is room (at once, or when asked again after `resume` was called);
    // nothing while the exchange must wait.
    std::optional<PictureBudget::Hold> ask(std::optional<std::size_t> bytes,
                                           const std::function<void()>& resume);

  private:
    struct Grant;
    std::shared_ptr<Grant> grant_;
};

// The whole body in memory, taken once the budget has room for all of it (its declared length;
// a body without one is counted as it grows, one such body at a time).
class HeldBody : public BodySink {
  public:
    bool take(const HttpResult& reply, std::string_view block,
              const std::function<void()>& resume) override;
    // The body with the room it holds; empty when none was kept.
    HeldBytes bytes();

  private:
    RoomRequest room_;
    std::optional<PictureBudget::Hold> hold_;
    std::string body_;
};

// The body hashed, and written to a staged file in `folder` unless that is empty, on the file
// threads block by block as it arrives; each block holds its room only until it is written.
class StreamedBody : public BodySink {
  public:
    explicit StreamedBody(std::string folder);

    bool take(const HttpResult& reply, std::string_view block,
              const std::function<void()>& resume) override;

    struct Result {
        FileInfo info;
        StagedPtr staged;  // when staging and the body was not empty
        std::string head;  // the first kPictureHeadBytes bytes
    };
    // Once the exchange has ended: waits for the blocks still on the file threads.
    Task<Result> finish();

    struct Stream;

  private:
    std::shared_ptr<Stream> stream_;
    FileQueue queue_;
    RoomRequest room_;
};
