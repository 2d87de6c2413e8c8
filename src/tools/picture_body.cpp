/*
 * Provides two body sinks for picture downloads that take memory room from PictureBudget. HeldBody
 * keeps a 200 reply's whole body under one hold that grows with it. StreamedBody copies each
 * block, with a hold of its own, to a queue where a Stream digests it, keeps its head and may
 * stage it to a file. RoomRequest carries a claim across a pause: when the budget cannot grant
 * room at once, take returns false and the transfer pauses. The grant then stores the hold and
 * calls resume, and the repeated block collects it.
 */
#include "tools/picture_body.h"

#include <utility>

#include "tools/picture_source.h"

// Shared with the budget's grant, which may come after the exchange has ended.
struct RoomRequest::Grant {
    // Filled by the grant callback when room comes later than the claim.
    std::optional<PictureBudget::Hold> hold;
    // True while a claim is pending, so that a block offered again does not claim a second time.
    bool waiting = false;
};

// Shared with the granted callback, so the grant still has somewhere to land if this RoomRequest
// is gone.
RoomRequest::RoomRequest() : grant_(std::make_shared<Grant>()) {}

std::optional<PictureBudget::Hold> RoomRequest::ask(std::optional<std::size_t> bytes,
                                                    const std::function<void()>& resume) {
    if (grant_->hold) {
        std::optional<PictureBudget::Hold> given = std::move(grant_->hold);
        // A moved-from optional is still engaged, so the reset is needed for the next ask to claim
        // afresh.
        grant_->hold.reset();
        grant_->waiting = false;
        return given;
    }
    if (grant_->waiting) {
        return std::nullopt;
    }
    std::function<void(PictureBudget::Hold)> granted = [grant = grant_,
                                                        resume](PictureBudget::Hold hold) {
        grant->hold = std::move(hold);
        if (resume) {
            resume();
        }
    };
    std::optional<PictureBudget::Hold> now =
        PictureBudget::instance().claim(bytes, std::move(granted));
    // Waiting only when the claim was not granted at once. Otherwise the hold goes straight back
    // to the caller.
    grant_->waiting = !now;
    return now;
}

bool HeldBody::take(const HttpResult& reply, std::string_view block,
                    const std::function<void()>& resume) {
    // Blocks of other replies are accepted and dropped, so they take no room and are not kept.
    if (reply.status != 200) {
        return true;
    }
    if (!hold_) {
        // Room is asked for once, at the first block, sized by the declared length; that is
        // nothing when the length is unknown.
        const std::optional<std::size_t> length = declared_body_length(reply.headers);
        hold_ = room_.ask(length, resume);
        if (!hold_) {
            return false;
        }
        body_.reserve(length.value_or(0));
    }
    body_.append(block);
    // The hold follows the body's size as it grows.
    hold_->grow_to(body_.size());
    return true;
}

HeldBytes HeldBody::bytes() {
    // With no hold yet, an empty Hold is handed over. hold_ is reset because moving out of it
    // leaves it engaged.
    HeldBytes held{std::move(body_), hold_ ? std::move(*hold_) : PictureBudget::Hold()};
    hold_.reset();
    return held;
}

// What the file threads build from the blocks, one block at a time.
struct StreamedBody::Stream {
    explicit Stream(std::string staging) : folder(std::move(staging)) {}

    // Runs on the queue, one block at a time. Every block goes into the digest, and only the first
    // kPictureHeadBytes bytes go into head: with 10 bytes missing, a block of 50 adds only its
    // first 10.
    void consume(std::string_view block) {
        if (failed) {
            return;
        }
        digest.update(block);
        if (head.size() < kPictureHeadBytes) {
            head.append(block.substr(0, kPictureHeadBytes - head.size()));
        }
        // An empty folder means nothing is staged, and only the digest and head are kept.
        if (!folder.empty()) {
            stage(block);
        }
    }

    // A write that fails removes what was staged before the failure is reported, and the blocks
    // that follow are dropped.
    void stage(std::string_view block) {
        try {
            if (!writer) {
                // The writer is made at the first block, so a body with no blocks creates no
                // staged file.
                writer = std::make_unique<StagedWriter>(folder);
            }
            writer->write(block);
        } catch (...) {
            failed = true;
            writer.reset();
            throw;
        }
    }

    // After a failure, the result stays empty.
    void end() {
        if (failed) {
            return;
        }
        result.info = digest.finish();
        if (writer) {
            result.staged = writer->finish();
        }
        result.head = std::move(head);
    }

    const std::string folder;
    DigestStream digest;
    std::string head;
    std::unique_ptr<StagedWriter> writer;
    bool failed = false;
    Result result;
};

StreamedBody::StreamedBody(std::string folder)
    : stream_(std::make_shared<Stream>(std::move(folder))) {}

bool StreamedBody::take(const HttpResult& reply, std::string_view block,
                        const std::function<void()>& resume) {
    if (reply.status != 200) {
        return true;
    }
    // Each block claims room of its own size.
    std::optional<PictureBudget::Hold> hold = room_.ask(block.size(), resume);
    if (!hold) {
        return false;
    }
    // The block's room goes back once the file threads are done with it.
    auto piece = std::make_shared<std::pair<std::string, PictureBudget::Hold>>(std::string(block),
                                                                               std::move(*hold));
    queue_.post([stream = stream_, piece] {
        stream->consume(piece->first);
        *piece = {};
    });
    return true;
}

Task<StreamedBody::Result> StreamedBody::finish() {
    // Posted after every block that take has already queued. The result is moved out once the
    // queue reports it is done.
    queue_.post([stream = stream_] { stream->end(); });
    co_await queue_.done();
    co_return std::move(stream_->result);
}
