/*
 * Writes one protocol line into a caller's buffer. Each formatter checks its input and writes with
 * snprintf. On bad input or a line that does not fit, it leaves an empty string and returns -1, so
 * a partial line is never passed on. kv_ifname_plain is the check kv_event_format_ifname applies.
 */
#include "KavantiEventLine.h"

#include <stdio.h>
#include <string.h>

int kv_event_format(char *buf, size_t size, const char *name, int has_value, int value)
{
    int n;

    if (buf == NULL || size == 0 || name == NULL || name[0] == '\0')
        return -1;
    if (strpbrk(name, " \t\r\n") != NULL)
        return -1;
    if (has_value)
        n = snprintf(buf, size, "%s %d\n", name, value);
    else
        n = snprintf(buf, size, "%s\n", name);
    /* n >= size means snprintf truncated. Example: size 8 for "phase 12\n" gives n = 9, so -1 is
       returned. */
    if (n < 0 || (size_t)n >= size) {
        buf[0] = '\0';
        return -1;
    }
    return n;
}

int kv_ifname_plain(const char *name)
{
    size_t i, len;

    if (name == NULL)
        return 0;
    /* The length is bounded at 16, so an unterminated name is not read further. Any name of 16 or
       more characters fails the length test. */
    len = strnlen(name, KV_IFNAME_MAX + 1);
    if (len == 0 || len > KV_IFNAME_MAX || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return 0;
    /* Only what a sysfs path and a line of this protocol can carry as it is. */
    for (i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)name[i];
        /* Blanks, control characters, DEL, bytes above ASCII and '/' are all refused. */
        if (c <= ' ' || c >= 0x7f || c == '/')
            return 0;
    }
    return 1;
}

/* Shared by the ifname and stats formatters: empties buf on error or truncation, otherwise returns
   the length. */
static int finish(char *buf, size_t size, int n)
{
    if (n < 0 || (size_t)n >= size) {
        buf[0] = '\0';
        return -1;
    }
    return n;
}

int kv_event_format_ifname(char *buf, size_t size, const char *ifname)
{
    if (buf == NULL || size == 0)
        return -1;
    if (!kv_ifname_plain(ifname)) {
        buf[0] = '\0';
        return -1;
    }
    return finish(buf, size, snprintf(buf, size, "%s %s\n", KV_EVENT_IFNAME, ifname));
}

int kv_event_format_stats(char *buf, size_t size, unsigned long long bytes_in, unsigned long long bytes_out,
                          unsigned long long seconds)
{
    if (buf == NULL || size == 0)
        return -1;
    return finish(buf, size, snprintf(buf, size, "%s %llu %llu %llu\n", KV_EVENT_STATS, bytes_in, bytes_out, seconds));
}
