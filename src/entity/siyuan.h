#pragma once
// Picture references of paragraphs, their file names and the process-wide name record.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "define/siyuan.h"
#include "tools/async.h"
#include "tools/base.h"
#include "tools/file.h"
#include "tools/json.h"
#include "tools/ordered_map.h"

// What discovery keeps of a web picture's bytes for the transfer that follows it; the others
// keep none (their receivers read them when they need them).
enum class WebBytes {
    none,    // digest and size only
    held,    // in memory, within the picture budget, for an upload that sends them
    staged,  // in a temporary file in the assets folder, where a download gives it its name
};

class Record;

// One picture reference of one paragraph: the first one in its markdown.
class SiyuanBlockResource {
  public:
    // From one row of the paragraph page statement (members id, markdown and title); throws when
    // one of them is missing.
    explicit SiyuanBlockResource(const Json& row);

    std::string id;
    std::string markdown;
    std::string prefix;  // title of the paragraph's document, may be empty
    std::optional<ResourceType> typ;
    std::string resource;
    std::string url;                   // the link as the SQL index shows it
    std::string alt;                   // the reference's alt text
    std::optional<std::string> title;  // and its title
    std::string image_path;            // the link decoded
    std::string filename;
    std::string file_pre_dir;
    std::string true_file_path;
    std::string file;               // a web picture's bytes kept in memory (WebBytes::held)
    PictureBudget::Hold file_room;  // the room `file` takes in the picture budget
    StagedPtr staged;               // a web picture's bytes put aside (WebBytes::staged)
    std::string file_md5;
    long long file_size = 0;
    // The name record the naming counts in: the process's own when null.
    Record* names = nullptr;

    // Finds, fetches and names the picture; false when the paragraph gives no resource. The
    // digest and size are kept, and of a web picture's bytes what `keep` says.
    Task<bool> parse(bool keep_ori, WebBytes keep);
    Task<bool> _GetResource(WebBytes keep);
    // Digest and size of the picture at `source`, keeping its bytes as `keep` says.
    Task<std::optional<FileInfo>> _Fetch(std::string source, WebBytes keep);
    // The picture's bytes in memory, with their room in the picture budget: those kept (the
    // resource keeps none afterwards), else read again from where the picture lies; nothing when
    // they cannot be.
    Task<std::optional<FileData>> take_file();
    // Lets go of whatever the resource keeps of the picture's bytes.
    void release_file();
    // The first reference in the markdown and its link; false when there is none.
    bool _FindReference();
    void _GetOriginFilename();
    void _GenFileName();
    std::string _GetRecordFileName(const std::string& filename, int ori_num,
                                   const std::string& extension);
    // The cached description: ori_image_path, image_path, filename, type.
    Json dump() const;
};

using ResourcePtr = std::shared_ptr<SiyuanBlockResource>;
using ResourceMap = OrderedMap<ResourcePtr>;

// The alt text or title that names a picture: the alt text unless it is empty or "image".
std::optional<std::string> _GetSourceName(const std::string& alt,
                                          const std::optional<std::string>& title);

// Counts per base name, digest per name and names per digest, for the whole run.
class Record : public SingletonMeta<Record> {
  public:
    static constexpr const char* name_file = "siyuan_name.json";
    static constexpr const char* name_md5_file = "name_md5_map.json";

    OrderedMap<long long> name;
    OrderedMap<std::string> name_md5_map;
    OrderedMap<std::vector<std::string>> md5_name_map;

    std::optional<long long> check_name_exist(const std::string& base_name) const;
    void incr_name_count(const std::string& base_name);
    bool check_exist_ori_file(const std::string& md5, const std::string& filename) const;
    void update_one_new_file(const std::string& filename, const std::string& md5);
    // Rebuilds the counts from the links of `resources` and writes siyuan_name.json.
    Task<void> reset_name(const std::vector<ResourcePtr>& resources);
    // Writes both files. The files are written off the loop, one write after the other in the
    // order of the calls, from the content the record had when the call was made.
    Task<void> save();

    // The names handed out for `md5`, rendered for log lines.
    std::string names_text(const std::string& md5) const;
};
