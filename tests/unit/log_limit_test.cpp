/*
 * log_file_limit_from gives 10 MiB for null or empty input and takes a plain positive decimal as
 * given. Anything else throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "log.h"

namespace {

TEST(LogLimit, ReadFromTheEnvironmentValue) {
    EXPECT_EQ(log_file_limit_from(nullptr), 10u * 1024 * 1024);
    EXPECT_EQ(log_file_limit_from(""), 10u * 1024 * 1024);
    EXPECT_EQ(log_file_limit_from("2048"), 2048u);
    for (const char* bad : {"0", "-1", "1k", " 5", "5 ", "0x10", "99999999999999999999999"}) {
        EXPECT_THROW(log_file_limit_from(bad), std::invalid_argument) << bad;
    }
}

}  // namespace
