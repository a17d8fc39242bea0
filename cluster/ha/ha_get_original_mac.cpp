/*
 * Gives the MAC of a LAN port as text: the configured value while HA runs, otherwise, or when that
 * read fails, the hardware address the kernel reports for the matching ovs_eth port.
 */
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ha_conf_internal.hpp"
#include "ha_priority_raise.hpp"
#include "qvel/support/raii.hpp"

int HAGetOriginalMac(int lan, char *buf, int size) {
    qvel_ha::PriorityRaise raise;
    if (buf == nullptr || size < 1) {
        HA_BAD_ARG();
        return -1;
    }
    if (HAIsRunning() == 1) {
        std::memset(buf, 0, static_cast<size_t>(size));
        if (HAConfGet(38, lan, buf, size) == 0) return 0;
    } else {
        HA_INFO("HA is not running");
    }
    // Without a configured one, the MAC of the pair's bridge port.
    qvel::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return -1;
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof(ifr));
    std::snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "ovs_eth%u", static_cast<unsigned>(lan));
    if (::ioctl(sock.get(), SIOCGIFHWADDR, &ifr) != 0) {
        HA_ERR("Failed to get original mac: %s. %s", ifr.ifr_name, std::strerror(errno));
        return -1;
    }
    // The bytes are read as unsigned because a signed char of 0xf0 would be sign-extended and
    // print as fffffff0.
    const auto *m = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
    // The text takes 17 characters and a terminator, so a buffer under 18 bytes ends in -1.
    if (HASnprintf(buf, static_cast<size_t>(size), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3],
                               m[4], m[5]) < 0)
        return -1;
    return 0;
}
