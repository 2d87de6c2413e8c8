#pragma once
// Kinds of picture sources and database members.
#include <string>

enum class ResourceType { LOCAL, SIYUAN, WEB };

// "local", "siyuan" or "web", as written into the cache file.
std::string resource_type_text(ResourceType type);

struct CommonStr {
    static constexpr const char* HTTP = "http";  // prefix of a web link
};

struct SiyuanBlockType {
    static constexpr const char* av = "av";
};

struct DataBaseType {
    static constexpr const char* asset = "mAsset";
    static constexpr const char* image = "image";
    static constexpr const char* file = "file";
};

// Toast texts; placeholders in braces are filled with fmt named arguments.
struct SiyuanMessage {
    static constexpr const char* 下载成功_单文件 = "已下载文件 file:{filename}";
    static constexpr const char* 下载成功_汇总 = "已下载文件 amount:{amount}";
    static constexpr const char* 下载成功_无更改 = "此次操作未下载任何文件";
    static constexpr const char* 上传成功_单文件 = "已上传文件 file:{filename}";
    static constexpr const char* 上传成功_单列文件 = "已上传文件 file:{filenames}";
    static constexpr const char* 上传成功_汇总 = "已上传文件 amount:{amount}";
    static constexpr const char* 上传成功_无更改 = "此次操作未上传任何文件";
    static constexpr const char* 替换图标_无更改 = "没有找到需要替换的图标文档 icon:{icon}";
    static constexpr const char* 替换图标_成功 =
        "替换图标成功, amount:{amount} old_icon:{old_icon} new_icon:{new_icon}";
};
