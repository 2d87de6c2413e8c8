/*
 * Declares the structs that siyuan.cpp fills from validated bodies, each with its schema and from.
 */
#pragma once
// Request bodies of the document, database and icon routes.
#include <string>

#include "define/interface.h"
#include "model/validation.h"
#include "tools/json.h"

struct NoteBookModel {
    std::string token;
    bool toast = true;
    std::string method;
    std::string notebook_id;
    EndPoint end_point = EndPoint::CLOUD_123;
    bool dry_run = false;

    static const ModelSpec& schema();
    static NoteBookModel from(const Json& value);
};

struct SiyuanDatabaseModel {
    std::string token;
    bool toast = true;
    std::string method;
    std::string database_id;
    EndPoint end_point = EndPoint::CLOUD_123;
    bool dry_run = false;

    static const ModelSpec& schema();
    static SiyuanDatabaseModel from(const Json& value);
};

struct SiyuanIconModel {
    std::string token;
    bool toast = true;
    // end_point sits before the icon texts here, unlike in the other two structs; from fills
    // members by position, so moving a member means changing from too.
    EndPoint end_point = EndPoint::NONE;
    std::string old_icon;
    std::string new_icon;
    bool dry_run = false;

    static const ModelSpec& schema();
    static SiyuanIconModel from(const Json& value);
};
