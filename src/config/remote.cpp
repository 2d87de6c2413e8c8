/*
 * Fills the 123pan and PicGo configurations from the request models and renders them for the
 * configuration report, with the client secret masked. An absent model leaves the stored values
 * untouched. A changed client pair clears the learned request paces before the new key is kept.
 */
#include "config/remote.h"

#include "api/cloud123_pace.h"
#include "config/mask.h"
#include "setting.h"

std::string Cloud123Config::api_url() {
    return setting::cloud123_url();
}

const HttpHeaders& Cloud123Config::default_header() {
    static const HttpHeaders header = {{"Platform", "open_platform"}};
    return header;
}

void Cloud123Config::sync_config(const std::optional<Cloud123ConfigModel>& config) {
    if (!config) {
        return;
    }
    Json account = {{"clientID", config->AK}, {"clientSecret", config->SK}};
    // The whole JSON pair is compared, so a changed secret alone also counts as a new account.
    if (account != key) {
        // The paces learned belong to the old account's limits.
        reset_paces();
    }
    key = std::move(account);
    dir_id = config->dir_id;
    history_dir_id = config->history_dir_id;
    remote_path = config->remote_path;
    init = true;
}

std::string Cloud123Config::key_dump() const {
    return dump_line_ascii(key);
}

Json Cloud123Config::dump() const {
    if (!init) {
        return kNotInit;
    }
    // at("clientID") finds its entry whenever init is true, because sync_config stores the key
    // before setting init.
    return {{"key", {{"clientID", key.at("clientID")}, {"clientSecret", kMasked}}},
            {"dir_id", dir_id},
            {"history_dir_id", history_dir_id},
            {"remote_path", remote_path}};
}

std::string PicGoConfig::picgo_url() {
    return setting::picgo_url();
}

void PicGoConfig::sync_config(const std::optional<PicGoConfigModel>& config) {
    if (!config) {
        return;
    }
    remote_path = config->remote_path;
    init = true;
}

Json PicGoConfig::dump() const {
    if (!init) {
        return kNotInit;
    }
    return {{"remote_path", remote_path}};
}
