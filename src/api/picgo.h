#pragma once
// Client of the picture-upload tool's local endpoint: it is handed a picture's location (file
// path or web address) and answers the picture's public link.
#include <cstddef>
#include <optional>
#include <string>

#include "api/base.h"
#include "tools/async.h"
#include "tools/base.h"
#include "tools/json.h"

struct PicGoResponse {
    bool success = false;
    std::optional<std::string> result;  // the public link on success
};

class APIPicGo : public SingletonMeta<APIPicGo> {
  public:
    using net = CommonAsyncRequest;

    // The tool stores uploads side by side; more at once than this only queue up inside it.
    static constexpr std::size_t max_side_by_side = 4;

    // One upload on the shared client, at most `max_side_by_side` at a time. A failed call or a
    // reply that is not JSON logs one error line (with the tool's own message when it refused
    // the upload) and gives (false, nothing); a reply without the members it must hold raises.
    static Task<PicGoResponse> upload_file(std::string pic_path);
    static PicGoResponse _on_upload_file(const Json& response, const std::string& pic_path);
};
