#pragma once
// The shared asynchronous HTTP client: one libcurl multi handle driven by the event loop, so
// that many exchanges wait side by side without blocking it.
#include <memory>

#include "tools/async.h"
#include "tools/base.h"
#include "tools/net.h"

class CurlMulti;

class AioSession : public SingletonMeta<AioSession> {
  public:
    AioSession();
    ~AioSession();

    // The client itself.
    CurlMulti& session();
    // Aborts exchanges still in flight and releases pooled connections; later calls fail.
    void close();

  private:
    std::unique_ptr<CurlMulti> session_;
};

// The shared client; the first call creates it on the event loop.
CurlMulti& GetAioSession();

class CurlMulti {
  public:
    explicit CurlMulti(boost::asio::io_context& loop);
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    // Performs the exchange; the calling task waits while the loop goes on.
    Task<HttpResult> perform(HttpExchange request);
    // Ends the exchanges in flight with a failure and frees the loop objects; later calls fail.
    void close();

  private:
    struct Impl;
    // Shared so that loop callbacks can tell, through weak references, whether it still exists.
    std::shared_ptr<Impl> impl_;
};
