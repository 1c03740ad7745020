/* Stands in for pppd around kavanti-events.so: the globals and registration calls the plugin
   uses, so a test can load its options, fire its notifiers and read the lines it writes.
   pppd's headers do not compile as C++, hence C. */
#include <pppd/pppd.h>

#include <string.h>

#include "PluginHarness.h"

/* These globals carry the names of pppd's globals, so the plugin's references to them resolve here
   when it is loaded into a test. */
struct notifier *phasechange, *exitnotify, *ip_up_notifier, *ip_down_notifier, *auth_up_notifier,
    *link_down_notifier;
char ifname[MAXIFNAMELEN];
struct pppd_stats link_stats;
int link_stats_valid;
unsigned link_connect_time;

/* Holds each add_notifier call together with its list; once 16 are held, later calls are not
   recorded. */
static struct {
    struct notifier **list;
    notify_func func;
    void *arg;
} registered[16];
static int registered_count;
static option_t *options;

void add_notifier(struct notifier **list, notify_func func, void *arg)
{
    if (registered_count < (int)(sizeof registered / sizeof registered[0])) {
        registered[registered_count].list = list;
        registered[registered_count].func = func;
        registered[registered_count].arg = arg;
        ++registered_count;
    }
}

void add_options(option_t *opts)
{
    /* Only the most recent table is kept, and kvh_set_int_option searches only that one. */
    options = opts;
}

int kvh_set_int_option(const char *name, int value)
{
    option_t *o;
    /* Walks until an entry with a null name and writes only to an int-typed option; it returns 0
       when no entry matches. */
    for (o = options; o && o->name; ++o)
        if (strcmp(o->name, name) == 0 && o->type == o_int) {
            *(int *)o->addr = value;
            return 1;
        }
    return 0;
}

int kvh_notify(const char *which, int value)
{
    struct notifier **list = NULL;
    int i, called = 0;
    /* An unknown name leaves list NULL. The function returns how many registered callbacks were
       invoked. */
    if (strcmp(which, "phase") == 0) list = &phasechange;
    else if (strcmp(which, "auth-up") == 0) list = &auth_up_notifier;
    else if (strcmp(which, "ip-up") == 0) list = &ip_up_notifier;
    else if (strcmp(which, "ip-down") == 0) list = &ip_down_notifier;
    else if (strcmp(which, "link-down") == 0) list = &link_down_notifier;
    else if (strcmp(which, "exit") == 0) list = &exitnotify;
    for (i = 0; i < registered_count; ++i)
        if (registered[i].list == list) {
            registered[i].func(registered[i].arg, value);
            ++called;
        }
    return called;
}

void kvh_set_link(const char *name, int stats_valid, unsigned bytes_in, unsigned bytes_out, unsigned seconds)
{
    /* Copies at most one byte less than the buffer and terminates it, so a long name is cut short
       rather than overrunning. */
    strncpy(ifname, name, sizeof ifname - 1);
    ifname[sizeof ifname - 1] = '\0';
    link_stats_valid = stats_valid;
    link_stats.bytes_in = bytes_in;
    link_stats.bytes_out = bytes_out;
    link_connect_time = seconds;
}
