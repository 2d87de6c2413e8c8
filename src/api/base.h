#pragma once
// Request helpers: every transport failure and every status other than exactly 200 becomes one
// ERROR line on the logger "api_base" and an empty result.
#include <optional>
#include <string>

#include "tools/async.h"
#include "tools/base.h"
#include "tools/json.h"
#include "tools/net.h"

struct Reply {
    long status = 0;
    std::string reason;
    HttpHeaders headers;
    std::string body;

    // The body parsed as JSON; throws when it is not JSON.
    Json json() const;
};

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

class CommonRequest : public SingletonMeta<CommonRequest> {
  public:
    static std::optional<Reply> Get(const std::string& url,
                                    const std::string& _from = "CommonRequest.Get",
                                    const HttpHeaders& params = {},
                                    const HttpHeaders& headers = {});
    static std::optional<Reply> Post(const std::string& url,
                                     const std::string& _from = "CommonRequest.Post",
                                     const HttpHeaders& headers = {},
                                     std::optional<std::string> body = std::nullopt);
    static std::optional<Reply> Put(const std::string& url,
                                    const std::string& _from = "CommonRequest.put",
                                    const HttpHeaders& headers = {},
                                    std::optional<std::string> body = std::nullopt);
};

// What an asynchronous POST brought back: `reply` as a GET gives it. A reply refused for its
// status is logged like any other failure and also kept in `refused`, so that a caller can read
// why the peer refused.
struct AsyncPostReply {
    std::optional<AsyncReply> reply;
    std::optional<AsyncReply> refused;
};

class CommonAsyncRequest : public SingletonMeta<CommonAsyncRequest> {
  public:
    static Task<std::optional<AsyncReply>> Get(std::string url,
                                               std::string _from = "CommonAsyncRequest.Get");
    static Task<AsyncPostReply> Post(std::string url, std::string _from = "CommonAsyncRequest.Post",
                                     HttpHeaders headers = {},
                                     std::optional<std::string> body = std::nullopt);
};

// Base of the clients of outside services.
class BaseAPI : public SingletonMeta<BaseAPI> {};
