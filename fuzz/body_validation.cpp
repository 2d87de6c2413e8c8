// Request bodies as the route table reads them: content type, JSON text, then every model.
#include "fuzz/fuzz_input.h"
#include "model/api_model.h"
#include "model/siyuan.h"

namespace {

template <class Model>
void read_as(const Json& body) {
    const Validation v = validate_model(body, Model::schema(), Json::array({"body"}));
    if (v.ok()) {
        Model::from(v.value);
    } else {
        v.errors.dump();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first NUL splits the input into a content type and a body. An input without a NUL gives
    // an empty content type, which is passed as having none.
    const auto parts = parts_of(as_text(data, size), 2);
    const Validation read = read_json_body(!parts[0].empty(), parts[0], parts[1]);
    if (!read.ok()) {
        return 0;
    }
    // Each model reads the same body, whether or not the ones before it accepted it.
    read_as<SiyuanBaseModel>(read.value);
    read_as<ConfigModel>(read.value);
    read_as<RemoteModel>(read.value);
    read_as<NoteBookModel>(read.value);
    read_as<SiyuanDatabaseModel>(read.value);
    read_as<SiyuanIconModel>(read.value);
    return 0;
}
