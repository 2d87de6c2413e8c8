#pragma once
// Reply texts and method codes shared by the routes.

struct IMsg {
    static constexpr const char* HELLO_WORLD = "Hello World";
    static constexpr const char* OK = "Ok";
    static constexpr const char* BAN = "接口被禁用";
};

struct ConfigMsg {
    static constexpr const char* NOT_INIT = "{name} 配置未初始化";
    static constexpr const char* ILLEGAL_SOURCE = "来源配置非法";
    static constexpr const char* TOKEN_NOT_EXIST = "token 不存在";
};

// Codes the front end sends in "method".
struct NotebookMethod {
    static constexpr const char* 上传所有文档图片 = "uploadAll";
    static constexpr const char* 下载所有文档图片 = "saveAll";
    static constexpr const char* 下载指定文档图片 = "saveOne";
    static constexpr const char* 上传指定文档图片 = "uploadOne";
    static constexpr const char* 加载文件信息 = "reloadInfo";
    static constexpr const char* 上传指定数据库中的所有资源文件 = "uploadDatabaseResource";
};
