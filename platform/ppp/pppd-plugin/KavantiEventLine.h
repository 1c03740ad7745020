/* One event line of kavanti-events.so: "NAME\n" or "NAME VALUE\n".
   Shared by the pppd plugin and the programs that speak the same protocol. */
#ifndef KAVANTI_EVENT_LINE_H
#define KAVANTI_EVENT_LINE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Event names, as they appear at the start of a line. */
#define KV_EVENT_PHASE "phase"         /* value: pppd's new phase number */
#define KV_EVENT_AUTH_UP "auth-up"
#define KV_EVENT_IP_UP "ip-up"
#define KV_EVENT_LINK_DOWN "link-down"
#define KV_EVENT_EXIT "exit"           /* value: pppd's exit status */
#define KV_EVENT_IFNAME "ifname"       /* text: the link's network interface, sent before ip-up */
#define KV_EVENT_STATS "stats"         /* "stats IN OUT SECONDS": the session's totals at ip-down */

/* pppd's phase numbers as "phase N" carries them. The plugin checks them against pppd's own
   PHASE_* when it is built, so a pppd that renumbers its phases stops the build. */
#define KV_PHASE_DEAD 0
#define KV_PHASE_INITIALIZE 1
#define KV_PHASE_SERIALCONN 2
#define KV_PHASE_DORMANT 3
#define KV_PHASE_ESTABLISH 4
#define KV_PHASE_AUTHENTICATE 5
#define KV_PHASE_CALLBACK 6
#define KV_PHASE_NETWORK 7
#define KV_PHASE_RUNNING 8
#define KV_PHASE_TERMINATE 9
#define KV_PHASE_DISCONNECT 10
#define KV_PHASE_HOLDOFF 11
#define KV_PHASE_MASTER 12

/* Longest line, newline included; well below PIPE_BUF so one write() is atomic. A stats line
   with three 20-digit numbers is the longest there is. */
#define KV_EVENT_LINE_MAX 96
/* Longest interface name, as the kernel allows it (IFNAMSIZ less the NUL). */
#define KV_IFNAME_MAX 15

/* Writes the line into buf (NUL-terminated) and returns its length without the NUL,
   or -1 when the name is unusable (empty, has a blank or newline) or the line does not fit. */
int kv_event_format(char *buf, size_t size, const char *name, int has_value, int value);
/* "ifname NAME\n"; -1 when the name is not a plain interface name (empty, longer than
   KV_IFNAME_MAX, ".", "..", or holding "/", a blank or a control character). */
int kv_event_format_ifname(char *buf, size_t size, const char *ifname);
/* "stats IN OUT SECONDS\n" with unsigned decimal numbers; -1 when it does not fit. */
int kv_event_format_stats(char *buf, size_t size, unsigned long long bytes_in, unsigned long long bytes_out,
                          unsigned long long seconds);
/* 1 when `name` is a plain interface name (see kv_event_format_ifname), else 0. */
int kv_ifname_plain(const char *name);

#ifdef __cplusplus
}
#endif

#endif
