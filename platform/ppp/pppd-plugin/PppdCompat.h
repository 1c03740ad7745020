/* The parts of pppd's plugin interface that changed between pppd 2.4.9 and 2.5: where the
   version string lives, how a plugin joins a notifier, and how it reads the interface name
   and the link's totals. The plugin uses only these names. */
#ifndef KAVANTI_PPPD_COMPAT_H
#define KAVANTI_PPPD_COMPAT_H

#include <pppd/pppd.h>

#if defined(PPPD_VERSION)
/* pppd 2.5 and later: the version comes from pppdconf.h, notifiers are named by kind. */
#define KV_PPPD_VERSION PPPD_VERSION
#define KV_NOTIFY_PHASE(fn) ppp_add_notify(NF_PHASE_CHANGE, (fn), NULL)
#define KV_NOTIFY_AUTH_UP(fn) ppp_add_notify(NF_AUTH_UP, (fn), NULL)
#define KV_NOTIFY_IP_UP(fn) ppp_add_notify(NF_IP_UP, (fn), NULL)
#define KV_NOTIFY_LINK_DOWN(fn) ppp_add_notify(NF_LINK_DOWN, (fn), NULL)
#define KV_NOTIFY_EXIT(fn) ppp_add_notify(NF_EXIT, (fn), NULL)
#define KV_NOTIFY_IP_DOWN(fn) ppp_add_notify(NF_IP_DOWN, (fn), NULL)
#define KV_IFNAME() ppp_ifname()
/* The link's totals; 0 when pppd has none (the counters could not be read). */
static inline int kv_link_stats(unsigned long long *in, unsigned long long *out, unsigned long long *seconds)
{
    ppp_link_stats_st st;
    if (!ppp_get_link_stats(&st))
        return 0;
    *in = st.bytes_in;
    *out = st.bytes_out;
    *seconds = (unsigned long long)ppp_get_link_uptime();
    return 1;
}
#elif defined(VERSION)
/* pppd 2.4.x: VERSION from patchlevel.h, notifier lists as exported variables. */
#define KV_PPPD_VERSION VERSION
#define KV_NOTIFY_PHASE(fn) add_notifier(&phasechange, (fn), NULL)
#define KV_NOTIFY_AUTH_UP(fn) add_notifier(&auth_up_notifier, (fn), NULL)
#define KV_NOTIFY_IP_UP(fn) add_notifier(&ip_up_notifier, (fn), NULL)
#define KV_NOTIFY_LINK_DOWN(fn) add_notifier(&link_down_notifier, (fn), NULL)
#define KV_NOTIFY_EXIT(fn) add_notifier(&exitnotify, (fn), NULL)
#define KV_NOTIFY_IP_DOWN(fn) add_notifier(&ip_down_notifier, (fn), NULL)
#define KV_IFNAME() ((const char *)ifname)
/* ipcp_down calls update_link_stats just before the ip-down notifiers: only there are
   link_stats and link_connect_time this session's. pppd 2.4 keeps the bytes in 32 bits. */
static inline int kv_link_stats(unsigned long long *in, unsigned long long *out, unsigned long long *seconds)
{
    if (!link_stats_valid)
        return 0;
    *in = link_stats.bytes_in;
    *out = link_stats.bytes_out;
    *seconds = link_connect_time;
    return 1;
}
#else
#error "pppd's headers name no version (neither PPPD_VERSION nor VERSION): unsupported pppd"
#endif

#endif
