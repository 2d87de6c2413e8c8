#pragma once
// Request helpers on the shared asynchronous client: every transport failure and every status
// other than exactly 200 becomes one ERROR line on the logger "api_base" and an empty result.
#include <memory>
#include <optional>
#include <string>

#include "tools/async.h"
#include "tools/base.h"
#include "tools/json.h"
#include "tools/net.h"

// A reply of the asynchronous client. Its body arrived with it unless the connection broke off
// during the body: then reading it raises.
struct AsyncReply {
    long status = 0;
    std::string reason;
    HttpHeaders headers;
    std::string body_data;
    std::string body_error;

    const std::string& read() const;
};

// What an exchange other than a web picture's GET brought back: `reply` as a GET gives it. A
// reply refused for its status is logged like any other failure and also kept in `refused`, so
// that a caller can read why the peer refused.
struct AsyncPostReply {
    std::optional<AsyncReply> reply;
    std::optional<AsyncReply> refused;
};

class CommonAsyncRequest : public SingletonMeta<CommonAsyncRequest> {
  public:
    // A web picture's GET; `body_sink` (if any) takes the body instead of the reply.
    static Task<std::optional<AsyncReply>> Get(std::string url,
                                               std::string _from = "CommonAsyncRequest.Get",
                                               std::shared_ptr<BodySink> body_sink = nullptr);
    static Task<AsyncPostReply> Post(std::string url, std::string _from = "CommonAsyncRequest.Post",
                                     HttpHeaders headers = {},
                                     std::optional<std::string> body = std::nullopt);
    // Any exchange, sent as described with its own limits. With `any_success` every 2xx status
    // is accepted, not only 200.
    static Task<AsyncPostReply> Send(HttpExchange request, std::string _from,
                                     bool any_success = false);
};

// Base of the clients of outside services.
class BaseAPI : public SingletonMeta<BaseAPI> {};
