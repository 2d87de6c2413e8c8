#pragma once
// The end-point registries: which receiver, and which configuration, serves an end point.
#include <string>
#include <variant>

#include "base/interface.h"
#include "config/remote.h"
#include "config/siyuan.h"
#include "define/interface.h"

// The receiver of an end point; NONE (and any end point without a receiver) raises
// std::out_of_range.
IBase& EndPointMap(EndPoint point);

// The very configuration instance of an end point; NONE raises std::out_of_range.
using EndPointConfig = std::variant<SiyuanConfig*, Cloud123Config*, PicGoConfig*>;
EndPointConfig EndPointConfigMap(EndPoint point);

// The link prefix configured for an end point; the workspace configuration has none and raises.
const std::string& remote_path_of(EndPoint point);

// Where the links of an end point lie: its link prefix, "assets/" for the workspace.
std::string link_prefix_of(EndPoint point);
