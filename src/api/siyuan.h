#pragma once
// Client of the note application's kernel API.
#include <string>

#include "api/base.h"
#include "tools/json.h"

class APISiyuan : public BaseAPI {
  public:
    // Error toast in the note application, sent blocking: the loop waits for the kernel.
    // Throws when the kernel cannot be reached or does not answer JSON.
    static Json push_err_msg(const std::string& msg, int timeout = 7000);
};
