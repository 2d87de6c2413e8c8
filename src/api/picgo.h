#pragma once
// Client of the picture-upload tool's local endpoint: it is handed a picture's location (file
// path or web address) and answers the picture's public link.
#include <optional>
#include <string>

#include "api/base.h"
#include "tools/base.h"
#include "tools/json.h"

struct PicGoResponse {
    bool success = false;
    std::optional<std::string> result;  // the public link on success
};

class APIPicGo : public SingletonMeta<APIPicGo> {
  public:
    using net = CommonRequest;

    // One blocking upload. A failed call or a reply that is not JSON logs one error line and
    // gives (false, nothing); a reply without the members it must hold raises.
    static PicGoResponse upload_file(const std::string& pic_path);
    static PicGoResponse _on_upload_file(const Json& response, const std::string& pic_path);
};
