/*
 * Builds server-list entries and formats their address; port 8084 with no Ip gives ":8084".
 */
#include "shell/common/ServerRecords.h"

ServerItem::ServerItem(std::int32_t id, std::optional<std::string> ip, std::int32_t port,
                       std::optional<std::string> name)
    : Id(id), Ip(std::move(ip)), Port(port), Name(std::move(name)) {}

std::string ServerItem::IpAndPort() const { return Ip.value_or("") + ":" + std::to_string(Port); }
