#pragma once
// The transfer end points, carried in request bodies as integers.
#include <string>

enum class EndPoint { NONE = 0, CLOUD_123 = 1, PICGO = 2, SIYUAN = 3 };

// "CLOUD_123"
std::string endpoint_name(EndPoint point);
// "EndPoint.CLOUD_123", the form of log lines
std::string endpoint_log_text(EndPoint point);
// "cloud_123", the base name of the end point's cache file
std::string endpoint_lower_name(EndPoint point);
