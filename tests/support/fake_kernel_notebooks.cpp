/*
 * Builds the JSON the kernel returns for notebooks and the document trees it keeps on disk, then
 * writes those trees as files. document_tree takes each block's pictures through
 * picture_destinations, so the NodeLinkDest data matches the stored Markdown.
 */
#include "support/fake_kernel_notebooks.h"

#include <filesystem>

#include "support/fake_kernel_links.h"
#include "support/fake_kernel_views.h"
#include "tools/file.h"

namespace stub {

namespace {

// A leaf node; its `Data` member is left out when empty.
Json leaf(const char* type, const std::string& data = "") {
    Json node = {{"Type", type}};
    if (!data.empty())
        node["Data"] = data;
    return node;
}

Json image(const std::string& dest) {
    return {{"Type", "NodeImage"},
            {"Children",
             Json::array({leaf("NodeBang"), leaf("NodeOpenBracket"), leaf("NodeLinkText", "image"),
                          leaf("NodeCloseBracket"), leaf("NodeOpenParen"),
                          leaf("NodeLinkDest", dest), leaf("NodeCloseParen")})}};
}

// Only "h" and "av" get their own node types; any other type becomes a paragraph.
const char* node_type(const std::string& type) {
    return type == "h" ? "NodeHeading" : type == "av" ? "NodeAttributeView" : "NodeParagraph";
}

}  // namespace

Json notebook_listing(const Notebook& notebook, int sort) {
    return {{"id", notebook.id},
            {"name", notebook.name},
            {"icon", ""},
            {"sort", sort},
            {"sortMode", 15},
            {"closed", notebook.closed},
            {"encrypted", notebook.encrypted},
            {"unlocked", false}};
}

Json document_tree(const std::string& id, const std::string& title,
                   const std::vector<TreeBlock>& blocks) {
    Json children = Json::array();
    for (const TreeBlock& block : blocks) {
        // The block's text is not carried over. Each block gets one fixed NodeText, then one
        // NodeImage per picture, left to right.
        Json inline_nodes = Json::array({leaf("NodeText", "text")});
        for (const std::string& dest : picture_destinations(block.markdown))
            inline_nodes.push_back(image(dest));
        children.push_back({{"ID", block.id},
                            {"Type", node_type(block.type)},
                            {"Properties", {{"id", block.id}}},
                            {"Children", inline_nodes}});
    }
    return {{"ID", id},
            {"Spec", "1"},
            {"Type", "NodeDocument"},
            {"Properties", {{"id", id}, {"title", title}}},
            {"Children", children}};
}

void write_document_file(const std::string& data_dir, const Notebook& notebook,
                         const std::string& id, const Json& tree) {
    const std::filesystem::path folder = std::filesystem::path(data_dir) / notebook.id;
    std::filesystem::create_directories(folder);
    // An encrypted notebook's file gets fixed bytes whose length is given explicitly, because they
    // contain a zero byte where a C-string constructor would stop.
    const std::string content =
        notebook.encrypted ? std::string("\x9c\x01\xf3 sealed \x00\x7f", 13) : go_json(tree);
    write_file((folder / (id + ".sy")).string(), content);
}

}  // namespace stub
